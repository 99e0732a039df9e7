// The student's page: join, draw a card, answer against the server's clock,
// finish. Every decision is the server's; this page only shows its replies
// and makes sure that the student's last click reaches it.
'use strict';

const $ = (id) => document.getElementById(id);
const views = ['join-view', 'wait-view', 'cards-view', 'question-view', 'result-view'];

// No request waits longer than this for its reply.
const REQUEST_MS = 10000;
// A page that asks again after a refusal waits at least this long first.
const AGAIN_MS = 1500;
const POLL_MS = 3000;
const NO_LINK = "Немає зв'язку з сервером іспиту. Перевірте мережу і спробуйте ще раз.";

let total = 0;
let current = 1;
// The first answering state of this page load lands on the first question
// without an answer; after that the student moves.
let landed = false;
let deadlineAt = 0;   // performance.now() when the server's time runs out
let ticker = null;
let again = null;     // the one timer that asks the server for the state again
let drawing = false;
let finishing = false;

function show(view) {
  for (const v of views) $(v).hidden = v !== view;
}

function setError(text) {
  $('error').textContent = text || '';
}

function pause(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

async function api(method, path, body) {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), REQUEST_MS);
  const init = { method, headers: {}, credentials: 'same-origin', cache: 'no-store', signal: abort.signal };
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  try {
    const response = await fetch(path, init);
    let data = {};
    try {
      data = await response.json();
    } catch (e) {
      data = {};
    }
    return { status: response.status, data };
  } catch (e) {
    return { status: 0, data: { error: NO_LINK } };
  } finally {
    clearTimeout(timer);
  }
}

// ---- the state, asked for with a pause whenever a reply sends us back ----

function refreshLater(ms) {
  if (again) clearTimeout(again);
  again = setTimeout(() => { again = null; refresh(); }, ms === undefined ? AGAIN_MS : ms);
}

function stopRefreshing() {
  if (again) clearTimeout(again);
  again = null;
}

// Shows whatever the server says this browser's attempt is doing.
async function refresh() {
  const r = await api('GET', '/api/state');
  if (r.status === 401) {
    stopRefreshing();
    show('join-view');
    return;
  }
  if (r.status !== 200) {
    setError(r.data.error || 'Помилка сервера.');
    refreshLater(POLL_MS);
    return;
  }
  applyState(r.data);
}

function applyState(s) {
  stopRefreshing();
  switch (s.state) {
    case 'wait':
      $('who-wait').textContent = (s.name || '') + (s.group ? ', ' + s.group : '');
      $('wait-text').textContent = 'Викладач ще не відкрив видачу білетів. Зачекайте, сторінка оновиться сама.';
      show('wait-view');
      refreshLater(POLL_MS);
      break;
    case 'approval':
      $('who-wait').textContent = 'Спроба вже розпочата';
      $('wait-text').textContent = 'Вашу спробу розпочато в іншому браузері. Попросіть викладача дозволити продовжити тут; сторінка оновиться сама.';
      show('wait-view');
      refreshLater(POLL_MS);
      break;
    case 'draw':
      showCards();
      break;
    case 'answer': {
      total = s.total;
      startTimer(s.seconds_left);
      if (!landed) {
        landed = true;
        const stored = Number(sessionStorage.getItem('zorvik_k')) || 1;
        current = (s.unanswered && s.unanswered.length) ? s.unanswered[0] : stored;
      }
      if (current < 1 || current > total) current = 1;
      showQuestion(current);
      break;
    }
    case 'ending':
      // Time is up and the grade is on its way into the file.
      stopTimer();
      setError('');
      $('result').textContent = '';
      $('result').appendChild(line('Час вийшов. Результат записується, зачекайте…'));
      show('result-view');
      refreshLater(POLL_MS);
      break;
    case 'finished':
      showResult(s.result);
      break;
    default:
      setError('Невідомий стан іспиту.');
  }
}

async function join(event) {
  event.preventDefault();
  setError('');
  const name = $('name').value.trim();
  const group = $('group').value.trim();
  const code = $('code').value.trim();
  if (!name || !group || !code) {
    setError("Заповніть ім'я, групу і код іспиту.");
    return;
  }
  $('join').disabled = true;
  const r = await api('POST', '/api/join', { name, group, code });
  $('join').disabled = false;
  if (r.status !== 200) {
    setError(r.data.error || 'Помилка сервера.');
    return;
  }
  landed = false;
  await refresh();
}

function shuffled(n) {
  const a = Array.from({ length: n }, (_, i) => i);
  for (let i = n - 1; i > 0; i--) {
    const j = Math.floor(Math.random() * (i + 1));
    [a[i], a[j]] = [a[j], a[i]];
  }
  return a;
}

async function showCards() {
  const r = await api('GET', '/api/tickets');
  if (r.status !== 200) {
    setError(r.data.error || 'Помилка сервера.');
    refreshLater(r.status === 409 ? AGAIN_MS : POLL_MS);
    return;
  }
  setError('');
  const box = $('cards');
  box.textContent = '';
  for (const i of shuffled(r.data.cards)) {
    const card = document.createElement('button');
    card.type = 'button';
    card.className = 'card';
    card.dataset.card = String(i);
    card.setAttribute('aria-label', 'Білет');
    card.addEventListener('click', () => draw(i));
    box.appendChild(card);
  }
  show('cards-view');
}

async function draw(card) {
  if (drawing) return;
  drawing = true;
  setError('');
  const r = await api('POST', '/api/draw', { card });
  drawing = false;
  if (r.status !== 200) {
    setError(r.data.error || 'Помилка сервера.');
    if (r.status === 409) refreshLater();
    return;
  }
  total = r.data.total;
  current = 1;
  landed = true;
  sessionStorage.removeItem('zorvik_k');
  startTimer(r.data.seconds_left);
  showQuestion(1);
}

// ---- the clock ----

function two(n) {
  return String(n).padStart(2, '0');
}

function timerText(s) {
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return (h > 0 ? h + ':' + two(m) : two(m)) + ':' + two(s % 60);
}

function stopTimer() {
  if (ticker) clearInterval(ticker);
  ticker = null;
}

function startTimer(seconds) {
  deadlineAt = performance.now() + seconds * 1000;
  stopTimer();
  tick();
  ticker = setInterval(tick, 500);
}

function tick() {
  const left = Math.max(0, Math.ceil((deadlineAt - performance.now()) / 1000));
  $('timer').textContent = 'Залишилось ' + timerText(left);
  $('timer').classList.toggle('low', left <= 60);
  if (left <= 0 && ticker) {
    stopTimer();
    // The server keeps the deadline; its state brings the result.
    refreshLater(1200);
  }
}

// ---- the teacher's HTML, sanitized ----

// Attributes that name something to fetch or to go to: only pictures carried
// inside the page itself are kept.
const URL_ATTRIBUTES = new Set(['src', 'href', 'xlink:href', 'action', 'formaction', 'srcset', 'poster', 'background',
  'cite', 'longdesc', 'data', 'codebase', 'lowsrc', 'dynsrc', 'ping', 'manifest', 'icon', 'profile', 'archive',
  'classid', 'usemap']);
const DATA_PICTURE = /^data:image\/[a-z0-9.+-]+[;,]/i;

const PURIFY_OPTIONS = {
  USE_PROFILES: { html: true },
  // No form, no frame, no object, no link or style sheet, no media that
  // fetches; a link keeps its text and loses its address.
  FORBID_TAGS: ['style', 'link', 'meta', 'base', 'title', 'form', 'input', 'button', 'textarea', 'select', 'option',
    'optgroup', 'datalist', 'fieldset', 'legend', 'label', 'output', 'a', 'area', 'map', 'iframe', 'frame',
    'frameset', 'object', 'embed', 'applet', 'video', 'audio', 'source', 'track', 'picture', 'template',
    'dialog', 'details', 'summary', 'noscript', 'portal'],
  // Named elements would stand in for the page's own (its id="variants").
  FORBID_ATTR: ['id', 'name', 'srcset', 'action', 'formaction', 'form', 'ping', 'background', 'poster', 'usemap',
    'target', 'tabindex', 'autofocus', 'accesskey', 'contenteditable', 'draggable'],
  ALLOW_DATA_ATTR: false,
  RETURN_DOM_FRAGMENT: true,
};

let purifyReady = false;

function preparePurify() {
  if (purifyReady) return true;
  if (typeof DOMPurify === 'undefined' || !DOMPurify.isSupported) return false;
  DOMPurify.addHook('uponSanitizeAttribute', (node, data) => {
    const name = data.attrName;
    const value = String(data.attrValue || '').replace(/[\u0000-\u0020\u007f-\u00a0\s]+/g, '');
    if (URL_ATTRIBUTES.has(name) && !DATA_PICTURE.test(value)) data.keepAttr = false;
    // A style may colour and size; it may not load anything (escapes could
    // hide a url( from this test, so they go too).
    if (name === 'style' && /url\(|src\(|image-set|image\(|@import|expression|\\/i.test(value)) data.keepAttr = false;
  });
  purifyReady = true;
  return true;
}

// The teacher's HTML as nodes that can run no script and fetch nothing but
// their data: pictures. Without the sanitizer nothing is shown as HTML.
function clean(html) {
  if (!preparePurify()) {
    const f = document.createDocumentFragment();
    f.appendChild(document.createTextNode(new DOMParser().parseFromString(String(html), 'text/html').body.textContent));
    return f;
  }
  return DOMPurify.sanitize(String(html), PURIFY_OPTIONS);
}

// ---- answers: the latest click wins and none is lost ----

// k -> { saved: the variant the server holds (or null), want: the student's latest click }
const answers = new Map();
// Questions whose latest click is not saved yet, in the order first clicked.
const unsaved = new Set();
let inflight = null;  // { k, v } on its way to the server
let failing = false;  // the last try found no server
let pumping = false;
let drainWaiters = [];

function answerOf(k) {
  if (!answers.has(k)) answers.set(k, { saved: null, want: null });
  return answers.get(k);
}

function choose(k, v) {
  answerOf(k).want = v;
  unsaved.add(k);
  paintAnswer();
  pump();
}

function drained() {
  if (unsaved.size === 0 || failing) return Promise.resolve();
  return new Promise((resolve) => drainWaiters.push(resolve));
}

function wakeDrainWaiters() {
  if (unsaved.size !== 0 && !failing) return;
  const w = drainWaiters;
  drainWaiters = [];
  for (const resolve of w) resolve();
}

// Sends the unsaved clicks one at a time, each question's latest, until all
// are saved; a failure to reach the server is retried after a pause.
async function pump() {
  if (pumping) return;
  pumping = true;
  let wait = 1000;
  try {
    while (unsaved.size) {
      const k = unsaved.values().next().value;
      const a = answerOf(k);
      if (a.want === null || a.want === a.saved) {
        unsaved.delete(k);
        continue;
      }
      const v = a.want;
      inflight = { k, v };
      paintAnswer();
      const r = await api('POST', '/api/answer', { k, variant: v });
      inflight = null;
      if (r.status === 200) {
        failing = false;
        wait = 1000;
        a.saved = v;
        if (a.want === v) unsaved.delete(k);
        setError('');
      } else if (r.status === 0 || r.status >= 500 || r.status === 429) {
        // Kept, and tried again: the student's click is not dropped.
        failing = true;
        paintAnswer();
        wakeDrainWaiters();
        await pause(wait);
        wait = Math.min(wait * 2, 8000);
        continue;
      } else {
        // The server will never take it (time is up, the attempt is gone,
        // no such variant): the student is told, the choice goes back.
        failing = false;
        a.want = a.saved;
        unsaved.delete(k);
        setError(r.data.error || 'Відповідь не збережено.');
        if (r.status === 409 || r.status === 401) {
          unsaved.clear();
          refreshLater();
        }
      }
      paintAnswer();
    }
  } finally {
    pumping = false;
    failing = false;
    paintAnswer();
    wakeDrainWaiters();
  }
}

function variantName(v) {
  return 'варіант № ' + v;
}

// The buttons and the line under the clock for the question on screen.
function paintAnswer() {
  const k = current;
  const a = answers.get(k) || { saved: null, want: null };
  for (const b of document.querySelectorAll('.variant')) {
    const mine = b.dataset.variant === a.want;
    b.classList.toggle('chosen', mine);
    b.classList.toggle('pending', mine && a.want !== a.saved);
    b.setAttribute('aria-pressed', mine ? 'true' : 'false');
  }
  const saved = $('saved');
  let text;
  if (a.want !== null && a.want !== a.saved) {
    text = failing ? "Не збережено — немає зв'язку. Вибір (" + variantName(a.want) + ") буде збережено, щойно зв'язок повернеться."
                   : 'Зберігається: ' + variantName(a.want) + '…';
    if (a.saved !== null) text += ' Збережено: ' + variantName(a.saved) + '.';
  } else if (a.saved !== null) {
    text = 'Збережено: ' + variantName(a.saved);
  } else {
    text = 'Відповідь ще не обрано.';
  }
  saved.textContent = text;
  saved.classList.toggle('failed', failing && a.want !== a.saved);
}

// ---- the question ----

function variantButton(k, v, face) {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = 'variant';
  b.dataset.variant = v;
  const num = document.createElement('span');
  num.className = 'num';
  const body = document.createElement('span');
  body.className = 'face content';
  if (face === undefined) {
    num.textContent = variantName(v);
  } else {
    num.textContent = v + '.';
    body.appendChild(clean(face));
  }
  b.append(num, body);
  b.addEventListener('click', () => choose(k, v));
  return b;
}

async function showQuestion(k) {
  const r = await api('GET', '/api/question/' + k);
  if (r.status !== 200) {
    setError(r.data.error || 'Помилка сервера.');
    if (r.status === 409 || r.status === 401) refreshLater();
    return;
  }
  setError('');
  const q = r.data;
  current = q.k;
  total = q.total;
  sessionStorage.setItem('zorvik_k', String(current));
  startTimer(q.seconds_left);
  $('counter').textContent = 'Питання ' + q.k + ' з ' + q.total;
  const a = answerOf(q.k);
  if (!(inflight && inflight.k === q.k)) a.saved = q.chosen;
  if (!unsaved.has(q.k)) a.want = q.chosen;
  const question = $('question');
  question.textContent = '';
  question.appendChild(clean(q.question || ''));
  const faces = Array.isArray(q.faces) && q.faces.length === q.variants.length ? q.faces : [];
  const box = $('variants');
  box.textContent = '';
  q.variants.forEach((v, i) => box.appendChild(variantButton(q.k, v, faces[i])));
  paintAnswer();
  $('prev').disabled = q.k <= 1;
  $('next').disabled = q.k >= q.total;
  $('finish-ask').hidden = true;
  show('question-view');
  window.scrollTo(0, 0);
}

// ---- finishing ----

async function askFinish() {
  $('finish').disabled = true;
  const r = await api('GET', '/api/state');
  $('finish').disabled = false;
  if (r.status === 401) return refresh();
  if (r.status !== 200) {
    setError(r.data.error || 'Помилка сервера.');
    return;
  }
  if (r.data.state !== 'answer') return applyState(r.data);
  // A click still on its way counts as answered: it is saved before finishing.
  const left = (r.data.unanswered || []).filter((k) => !(answers.has(k) && answers.get(k).want !== null));
  $('finish-text').textContent = 'Без відповіді: ' + left.length + ' з ' + r.data.total + '. Завершити?';
  $('finish-ask').hidden = false;
  $('finish-confirm').focus();
}

async function finish() {
  if (finishing) return;
  finishing = true;
  $('finish-confirm').disabled = true;
  try {
    pump();
    await drained();
    if (unsaved.size) {
      setError("Не збережено — немає зв'язку: іспит не завершено. Спробуйте ще раз, коли зв'язок повернеться.");
      return;
    }
    const r = await api('POST', '/api/finish');
    if (r.status !== 200) {
      setError(r.data.error || 'Помилка сервера.');
      if (r.status === 409 || r.status === 401) refreshLater();
      return;
    }
    showResult(r.data);
  } finally {
    finishing = false;
    $('finish-confirm').disabled = false;
  }
}

function line(text) {
  const p = document.createElement('p');
  p.textContent = text;
  return p;
}

function showResult(res) {
  stopTimer();
  stopRefreshing();
  setError('');
  const box = $('result');
  box.textContent = '';
  if (res && res.message) {
    // Withheld until the teacher ends the exam.
    box.appendChild(line(res.message));
  } else if (res && 'right' in res) {
    box.appendChild(line('Правильних відповідей: ' + res.right + ' з ' + res.total));
    box.appendChild(line('Відсоток: ' + res.percent + '%'));
    if ('grade' in res) {
      box.appendChild(line('Оцінка: ' + res.grade));
      if (res.passed === true) box.appendChild(line('Статус: тест складено'));
      if (res.passed === false) box.appendChild(line('Статус: тест не складено'));
    }
  } else if (res && typeof res.text === 'string') {
    box.appendChild(line(res.text));
  }
  show('result-view');
}

// The next student at this computer starts with an empty form.
async function logout() {
  $('logout').disabled = true;
  const r = await api('POST', '/api/logout');
  $('logout').disabled = false;
  if (r.status !== 200) {
    setError(r.data.error || 'Помилка сервера.');
    return;
  }
  sessionStorage.removeItem('zorvik_k');
  answers.clear();
  unsaved.clear();
  landed = false;
  for (const id of ['name', 'group', 'code']) $(id).value = '';
  setError('');
  show('join-view');
  $('name').focus();
}

document.addEventListener('DOMContentLoaded', () => {
  $('join-form').addEventListener('submit', join);
  $('prev').addEventListener('click', () => current > 1 && showQuestion(current - 1));
  $('next').addEventListener('click', () => current < total && showQuestion(current + 1));
  $('finish').addEventListener('click', askFinish);
  $('finish-confirm').addEventListener('click', finish);
  $('finish-cancel').addEventListener('click', () => { $('finish-ask').hidden = true; });
  $('logout').addEventListener('click', logout);
  refresh();
});
