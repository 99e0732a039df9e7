// The student's page: join, draw a card, answer against the server's clock,
// finish. Every decision is the server's; this page only shows its replies.
'use strict';

const $ = (id) => document.getElementById(id);
const views = ['join-view', 'wait-view', 'cards-view', 'question-view', 'result-view'];

let total = 0;
// A reload comes back to the question it left.
let current = Number(sessionStorage.getItem('zorvik_k')) || 1;
let secondsLeft = 0;
let deadlineAt = 0;   // performance.now() when the server's time runs out
let ticker = null;
let poller = null;
let busy = false;

function show(view) {
  for (const v of views) $(v).hidden = v !== view;
}

function setError(text) {
  $('error').textContent = text || '';
}

async function api(method, path, body) {
  const init = { method, headers: {}, credentials: 'same-origin', cache: 'no-store' };
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(path, init);
  } catch (e) {
    return { status: 0, data: { error: "Немає зв'язку з сервером іспиту. Перевірте мережу і спробуйте ще раз." } };
  }
  let data = {};
  try {
    data = await response.json();
  } catch (e) {
    data = {};
  }
  return { status: response.status, data };
}

function stopPolling() {
  if (poller) clearInterval(poller);
  poller = null;
}

function pollState() {
  stopPolling();
  poller = setInterval(refresh, 3000);
}

// Shows whatever the server says this browser's attempt is doing.
async function refresh() {
  const r = await api('GET', '/api/state');
  if (r.status === 401) {
    stopPolling();
    show('join-view');
    return;
  }
  if (r.status !== 200) {
    setError(r.data.error || 'Помилка сервера.');
    return;
  }
  applyState(r.data);
}

function applyState(s) {
  switch (s.state) {
    case 'wait':
      $('who-wait').textContent = (s.name || '') + (s.group ? ', ' + s.group : '');
      $('wait-text').textContent = 'Викладач ще не відкрив видачу білетів. Зачекайте, сторінка оновиться сама.';
      show('wait-view');
      pollState();
      break;
    case 'approval':
      $('who-wait').textContent = 'Спроба вже розпочата';
      $('wait-text').textContent = 'Вашу спробу розпочато в іншому браузері. Попросіть викладача дозволити продовжити тут; сторінка оновиться сама.';
      show('wait-view');
      pollState();
      break;
    case 'draw':
      stopPolling();
      showCards();
      break;
    case 'answer':
      stopPolling();
      total = s.total;
      startTimer(s.seconds_left);
      if (current < 1 || current > total) current = 1;
      showQuestion(current);
      break;
    case 'finished':
      stopPolling();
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
    if (r.status === 409) return refresh();
    setError(r.data.error || 'Помилка сервера.');
    return;
  }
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
  if (busy) return;
  busy = true;
  setError('');
  const r = await api('POST', '/api/draw', { card });
  busy = false;
  if (r.status !== 200) {
    setError(r.data.error || 'Помилка сервера.');
    if (r.status === 409) refresh();
    return;
  }
  total = r.data.total;
  current = 1;
  sessionStorage.removeItem('zorvik_k');
  startTimer(r.data.seconds_left);
  showQuestion(1);
}

function two(n) {
  return String(n).padStart(2, '0');
}

function timerText(s) {
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return (h > 0 ? h + ':' + two(m) : two(m)) + ':' + two(s % 60);
}

function startTimer(seconds) {
  secondsLeft = seconds;
  deadlineAt = performance.now() + seconds * 1000;
  if (ticker) clearInterval(ticker);
  tick();
  ticker = setInterval(tick, 500);
}

function tick() {
  const left = Math.max(0, Math.ceil((deadlineAt - performance.now()) / 1000));
  $('timer').textContent = 'Залишилось ' + timerText(left);
  $('timer').classList.toggle('low', left <= 60);
  if (left <= 0 && ticker) {
    clearInterval(ticker);
    ticker = null;
    // The server keeps the deadline; ask it for the result.
    setTimeout(refresh, 1200);
  }
}

async function showQuestion(k) {
  const r = await api('GET', '/api/question/' + k);
  if (r.status !== 200) {
    if (r.status === 409 || r.status === 401) return refresh();
    setError(r.data.error || 'Помилка сервера.');
    return;
  }
  setError('');
  const q = r.data;
  current = q.k;
  total = q.total;
  sessionStorage.setItem('zorvik_k', String(current));
  startTimer(q.seconds_left);
  $('counter').textContent = 'Питання ' + q.k + ' з ' + q.total;
  $('qframe').srcdoc = q.page;
  const box = $('variants');
  box.textContent = '';
  for (const v of q.variants) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'variant' + (q.chosen === v ? ' chosen' : '');
    b.dataset.variant = v;
    b.textContent = 'варіант № ' + v;
    b.addEventListener('click', () => answer(q.k, v));
    box.appendChild(b);
  }
  $('saved').textContent = q.chosen === null ? 'Відповідь ще не обрано.' : 'Збережено: варіант № ' + q.chosen;
  $('prev').disabled = q.k <= 1;
  $('next').disabled = q.k >= q.total;
  $('finish-ask').hidden = true;
  show('question-view');
}

async function answer(k, v) {
  if (busy) return;
  busy = true;
  $('saved').textContent = 'Зберігається…';
  const r = await api('POST', '/api/answer', { k, variant: v });
  busy = false;
  if (r.status !== 200) {
    $('saved').textContent = '';
    setError(r.data.error || 'Відповідь не збережено.');
    if (r.status === 409 || r.status === 401) refresh();
    return;
  }
  setError('');
  if (current !== k) return;
  for (const b of document.querySelectorAll('.variant'))
    b.classList.toggle('chosen', b.dataset.variant === v);
  $('saved').textContent = 'Збережено: варіант № ' + v;
}

function askFinish() {
  $('finish-text').textContent = 'Завершити іспит? Після цього змінити відповіді буде не можна.';
  $('finish-ask').hidden = false;
  $('finish-confirm').focus();
}

async function finish() {
  $('finish-confirm').disabled = true;
  const r = await api('POST', '/api/finish');
  $('finish-confirm').disabled = false;
  if (r.status !== 200) {
    setError(r.data.error || 'Помилка сервера.');
    if (r.status === 409 || r.status === 401) refresh();
    return;
  }
  showResult(r.data);
}

function line(text) {
  const p = document.createElement('p');
  p.textContent = text;
  return p;
}

function showResult(res) {
  if (ticker) clearInterval(ticker);
  ticker = null;
  setError('');
  const box = $('result');
  box.textContent = '';
  if (res && res.message) {
    // Withheld until the teacher ends the exam.
    box.appendChild(line(res.message));
  } else if (res) {
    box.appendChild(line('Правильних відповідей: ' + res.right + ' з ' + res.total));
    box.appendChild(line('Відсоток: ' + res.percent + '%'));
    if ('grade' in res) {
      box.appendChild(line('Оцінка: ' + res.grade));
      if (res.passed === true) box.appendChild(line('Статус: тест складено'));
      if (res.passed === false) box.appendChild(line('Статус: тест не складено'));
    }
  }
  show('result-view');
}

document.addEventListener('DOMContentLoaded', () => {
  $('join-form').addEventListener('submit', join);
  $('prev').addEventListener('click', () => current > 1 && showQuestion(current - 1));
  $('next').addEventListener('click', () => current < total && showQuestion(current + 1));
  $('finish').addEventListener('click', askFinish);
  $('finish-confirm').addEventListener('click', finish);
  $('finish-cancel').addEventListener('click', () => { $('finish-ask').hidden = true; });
  refresh();
});
