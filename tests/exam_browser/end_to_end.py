#!/usr/bin/env python3
"""A student takes an exam in a real Chromium, driven through chromedriver.

The runner (`zorvik exam`) serves a working database made by the companion on
loopback. Every question's heading is given a wide picture and markup that
would run a script or fetch from a probe server if it got through; the page
must show neither. On a phone's screen (375x667) the student joins, draws a
card, sees each variant's own text on its button, answers, clicks one variant
and at once another (the second is saved), loses the network and gets the
choice saved once it is back, reloads (and lands on the first question
without an answer), asks to finish (told how many are unanswered) and
finishes, then leaves so the next student starts clean. The same questions
are then looked at as a 1366x768 laptop at 200 % zoom shows them (683x384 CSS
pixels). A second attempt of another exam lets its 61 seconds run out and is
shown its result. The results file must hold exactly the answers given.
Screenshots go to ARTIFACTS to be looked at.

Exit 77 (a skip for CTest) with the reason when Chromium or its driver
cannot start on this machine, or the build has no exam runner.

    end_to_end.py --zorvik BUILD/zorvik --artifacts BUILD/artifacts
"""

import argparse
import base64
import http.server
import os
import re
import shutil
import signal
import sqlite3
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

SKIP = 77
CODE = "314159"
PHONE = {"width": 375, "height": 667, "deviceScaleFactor": 2, "mobile": True}
# A 1366x768 laptop at 200 % zoom lays pages out in half as many CSS pixels.
ZOOM_200 = {"width": 683, "height": 384, "deviceScaleFactor": 2, "mobile": False}


def skip(reason):
    print("SKIPPED: " + reason)
    sys.exit(SKIP)


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def run(*args):
    r = subprocess.run(args, capture_output=True, text=True)
    check(r.returncode == 0, "%s failed: %s%s" % (" ".join(args), r.stdout, r.stderr))
    return r.stdout


def wide_png(width, height):
    """A PNG of a horizontal colour ramp, wider than any phone."""
    rows = b"".join(b"\x00" + bytes(v for x in range(width) for v in (x * 255 // width, 90, 200 - x * 150 // width))
                    for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class Probe:
    """A loopback server that records every request: the question markup
    points at it, so any hit is a fetch the page let through."""

    def __init__(self):
        hits = self.hits = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                hits.append(self.path)
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()


def hostile_markup(probe):
    return ('<img src="x" onerror="window.zorvikHacked=1"><script>window.zorvikHacked=2</script>'
            '<img src="%s/img"><span style="background:url(%s/css)"></span>'
            '<iframe src="%s/frame"></iframe><svg onload="window.zorvikHacked=3"></svg>'
            '<a href="javascript:window.zorvikHacked=4"></a><link rel="stylesheet" href="%s/sheet">'
            '<form action="%s/form"><button formaction="%s/button"></button></form>' % ((probe.url,) * 6))


def make_work_db(zorvik, folder, name, probe, seconds):
    """A bank of 8 questions (every third with a picture) in tickets of 4,
    exported as a working database; each heading gets a picture 1200 pixels
    wide and the hostile markup, each first variant a hostile picture."""
    bank = os.path.join(folder, name + "-bank.sqlite3")
    work = os.path.join(folder, name + ".sqlite3")
    run(zorvik, "demo", bank, "--questions", "8", "--picture-every", "3", "--picture-bytes", "30000",
        "--variants", "4", "--ticket-size", "4", "--seed", "7")
    run(zorvik, "export-work", bank, work)
    wide = '<img src="data:image/png;base64,%s" alt="шкала">' % base64.b64encode(wide_png(1200, 40)).decode()
    with sqlite3.connect(work) as db:
        db.execute("update duration set duration_in_seconds = ?", (seconds,))
        for uid, page in db.execute("select uid, question from questions").fetchall():
            page = page.replace("</h2> \n", wide + hostile_markup(probe) + "</h2> \n", 1)
            page = page.replace("\n                1. ",
                                '\n                1. <img src="%s/variant" onerror="window.zorvikHacked=5">' % probe.url, 1)
            db.execute("update questions set question = ? where uid = ?", (page, uid))
    return work


def variant_texts(page):
    """Each variant's visible text by its number, read from the page as the export laid it out."""
    items = re.findall(r"           <li> \n                (\d+)\. (.*?)\n           </li> \n", page, re.S)
    return {n: re.sub(r"<[^>]*>", "", text).strip() for n, text in items}


def start_runner(zorvik, work, results, log, host="127.0.0.1"):
    """The runner on a free loopback port; its first lines are the address and the code."""
    p = subprocess.Popen([zorvik, "exam", work, "--results", results, "--listen", host + ":0",
                          "--code", CODE], stdout=subprocess.PIPE, stderr=log, text=True)
    url = None
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        line = p.stdout.readline()
        if not line:
            break
        line = line.strip()
        if line.startswith("http://%s:" % host):
            url = line
        if line.split()[-1:] == [CODE]:  # the code's line ends the start-up lines
            break
    check(url is not None, "the runner printed no loopback address")
    return p, url


def stop(p):
    p.send_signal(signal.SIGCONT)
    p.terminate()
    try:
        p.wait(10)
    except subprocess.TimeoutExpired:
        p.kill()


def start_browser(artifacts):
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError as e:
        skip("python3-selenium is not installed (%s)" % e)
    chromium = shutil.which("chromium")
    driver_path = shutil.which("chromedriver") or "/usr/lib/chromium/chromedriver"
    if not chromium or not os.path.exists(driver_path):
        skip("chromium or chromium-driver is not installed")
    opts = webdriver.ChromeOptions()
    opts.binary_location = chromium
    for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
              "--no-proxy-server", "--window-size=1100,900", "--lang=uk"):
        opts.add_argument(a)
    try:
        return webdriver.Chrome(service=Service(driver_path, log_output=os.path.join(artifacts, "chromedriver.log")),
                                options=opts)
    except Exception as e:  # the machine refuses the browser: nothing to test here
        skip("Chromium did not start: %s" % str(e).splitlines()[0])


# What the page's sanitizer makes of the teacher's HTML: exactly these nodes.
SANITIZER_CASES = [
    ('<b>жирний</b> і <i>курсив</i><br><sub>2</sub>', '<b>жирний</b> і <i>курсив</i><br><sub>2</sub>'),
    ('<img src="data:image/png;base64,iVBORw0KGgo=" alt="p" width="30">',
     '<img width="30" alt="p" src="data:image/png;base64,iVBORw0KGgo=">'),
    ('<img src="x" onerror="alert(1)">', '<img>'),
    ('<script>alert(1)</script>текст', 'текст'),
    ('<img src="http://127.0.0.1:9/x">', '<img>'),
    ('<img src="/cover/normal">', '<img>'),
    ('<img src=" data:image/png;base64,AA" srcset="http://127.0.0.1:9/s 2x">', '<img src="data:image/png;base64,AA">'),
    ('<a href="javascript:alert(1)">посилання</a>', 'посилання'),
    ('<a href="http://127.0.0.1:9/">посилання</a>', 'посилання'),
    ('<form action="/api/finish"><input name="k"><button formaction="/api/finish">так</button></form>', 'так'),
    ('<iframe src="/"></iframe>після', 'після'),
    ('<object data="/x"></object><embed src="/x">o', 'o'),
    ('<svg onload="alert(1)"><circle r="5"></circle></svg>s', 's'),
    ('<math><mtext>m</mtext></math>', ''),
    ('<span style="color: red">червоний</span>', '<span style="color: red">червоний</span>'),
    ('<span style="background:url(http://127.0.0.1:9/c)">c</span>', '<span>c</span>'),
    ('<span style="background:u\\72l(http://127.0.0.1:9/c)">c</span>', '<span>c</span>'),
    ('<div style="background-image:image-set(\'/x\' 1x)">d</div>', '<div>d</div>'),
    ('<b style="background: SRC(\'/x\')">s</b>', '<b>s</b>'),
    ('<style>button{display:none}</style>стиль', 'стиль'),
    ('<link rel="stylesheet" href="/x">l', 'l'),
    ('<meta http-equiv="refresh" content="0;url=http://127.0.0.1:9/">m', 'm'),
    ('<base href="http://127.0.0.1:9/">b', 'b'),
    ('<p id="variants" name="finish">p</p>', '<p>p</p>'),
    ('<video src="/v" poster="/p"></video><audio src="/a"></audio>v', 'v'),
    ('<table background="/t"><tbody><tr><td>1</td></tr></tbody></table>',
     '<table><tbody><tr><td>1</td></tr></tbody></table>'),
    ('<div onclick="alert(1)" tabindex="1" contenteditable="true">x</div>', '<div>x</div>'),
    ('<img src="data:text/html;base64,PHNjcmlwdD4=">', '<img>'),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zorvik", required=True)
    ap.add_argument("--artifacts", required=True)
    a = ap.parse_args()
    os.makedirs(a.artifacts, exist_ok=True)

    helptext = subprocess.run([a.zorvik, "--help"], capture_output=True, text=True).stdout
    if "zorvik exam " not in helptext:
        skip("this build's zorvik has no exam command")

    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support import expected_conditions as EC
    from selenium.webdriver.support.ui import WebDriverWait

    folder = tempfile.mkdtemp(prefix="zorvik-e2e-")
    probe = Probe()
    work = make_work_db(a.zorvik, folder, "work", probe, 600)
    short = make_work_db(a.zorvik, folder, "short", probe, 61)
    results = os.path.join(folder, "results.sqlite3")
    short_results = os.path.join(folder, "short-results.sqlite3")
    log = open(os.path.join(a.artifacts, "exam_browser_runner.log"), "w")
    runner, url = start_runner(a.zorvik, work, results, log)
    # Another loopback address: a browser keeps cookies by host, not port.
    short_runner, short_url = start_runner(a.zorvik, short, short_results, log, "127.0.0.2")
    browser = None
    try:
        browser = start_browser(a.artifacts)
        wait = WebDriverWait(browser, 30)

        def screen(metrics):
            browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", metrics)
            # A phone is touched, not pointed at: it has no hover.
            browser.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                                    {"enabled": metrics["mobile"], "maxTouchPoints": 5 if metrics["mobile"] else 1})

        def join(name, group):
            # The form shows once the page has asked the server who this browser is.
            wait.until(EC.visibility_of_element_located((By.ID, "join-view")))
            for field, text in (("name", name), ("group", group), ("code", CODE)):
                el = browser.find_element(By.ID, field)
                el.clear()
                el.send_keys(text)
            browser.find_element(By.ID, "join").click()

        def chosen():
            els = browser.find_elements(By.CSS_SELECTOR, ".variant.chosen")
            return [e.get_attribute("data-variant") for e in els]

        def saved_line():
            return browser.find_element(By.ID, "saved").text

        def counter():
            return browser.find_element(By.ID, "counter").text

        def at(k):
            return re.match(r"Питання %d з \d+$" % k, counter()) is not None

        def variant(v):
            return wait.until(EC.element_to_be_clickable((By.CSS_SELECTOR, '.variant[data-variant="%s"]' % v)))

        def choose(v):
            variant(v).click()
            # Chosen at once; saved once the server said so.
            wait.until(lambda d: saved_line() == "Збережено: варіант № %s" % v)
            check(chosen() == [v], "after saving %s the chosen button is %r" % (v, chosen()))

        def go(button, k):
            browser.find_element(By.ID, button).click()
            wait.until(lambda d: at(k) and d.find_elements(By.CSS_SELECTOR, ".variant"))

        def seconds_left():
            m = re.search(r"(\d+):(\d\d)", browser.find_element(By.ID, "timer").text)
            check(m is not None, "the timer shows no minutes:seconds: %r" % browser.find_element(By.ID, "timer").text)
            return int(m.group(1)) * 60 + int(m.group(2))

        def dealt(path, group):
            with sqlite3.connect("file:%s?mode=ro" % path, uri=True) as db:
                attempt, = db.execute("select id from attempts where grp = ?", (group,)).fetchone()
                rows = db.execute("select q.uid, q.bingo, q.variants from attempt_questions a join questions q "
                                  "on q.uid = a.question where a.attempt = ? order by a.k", (attempt,)).fetchall()
            return attempt, rows

        def answers_to(path, attempt, question):
            with sqlite3.connect("file:%s?mode=ro" % path, uri=True) as db:
                return [v for v, in db.execute("select variant from answers where attempt = ? and question = ? "
                                               "order by id", (attempt, question))]

        def fits(where):
            """Nothing wider than the screen; every visible button and field a finger's height."""
            sizes = browser.execute_script("""
                const doc = document.documentElement;
                return {scroll: doc.scrollWidth, width: doc.clientWidth,
                        heights: [...document.querySelectorAll('button, input')]
                                   .filter(b => b.offsetParent !== null)
                                   .map(b => b.getBoundingClientRect().height)};""")
            check(sizes["scroll"] <= sizes["width"], "%s: the page scrolls sideways (%d > %d)"
                  % (where, sizes["scroll"], sizes["width"]))
            check(sizes["heights"] and min(sizes["heights"]) >= 44, "%s: tap targets %r px high"
                  % (where, sizes["heights"]))

        def looks_right(texts, where, shot=None):
            """Each variant's own text on its button, nothing wider than the
            screen, every button a finger's height, the clock in view."""
            wait.until(lambda d: d.execute_script("return [...document.images].every(i => i.complete)"))
            buttons = browser.find_elements(By.CSS_SELECTOR, ".variant")
            check(sorted(b.get_attribute("data-variant") for b in buttons) == sorted(texts),
                  "%s: buttons %r for variants %r" % (where, [b.get_attribute("data-variant") for b in buttons],
                                                      sorted(texts)))
            for b in buttons:
                v = b.get_attribute("data-variant")
                face = b.find_element(By.CSS_SELECTOR, ".face").text.strip()
                check(face == texts[v], "%s: button %s shows %r, its variant is %r" % (where, v, face, texts[v]))
                check(b.find_element(By.CSS_SELECTOR, ".num").text == v + ".", "%s: button %s's number" % (where, v))
            sizes = browser.execute_script("""
                const doc = document.documentElement;
                const q = document.getElementById('question').getBoundingClientRect();
                return {scroll: doc.scrollWidth, width: doc.clientWidth,
                        heights: [...document.querySelectorAll('.variant, .moves button')]
                                   .map(b => b.getBoundingClientRect().height),
                        pictures: [...document.querySelectorAll('#question img')]
                                   .map(i => [i.getBoundingClientRect().left - q.left,
                                              i.getBoundingClientRect().right - q.left, q.width, i.complete])};""")
            check(sizes["scroll"] <= sizes["width"], "%s: the page scrolls sideways (%d > %d)"
                  % (where, sizes["scroll"], sizes["width"]))
            check(min(sizes["heights"]) >= 44, "%s: a tap target %.1f px high" % (where, min(sizes["heights"])))
            check(sizes["pictures"], "%s: the question has no picture" % where)
            for left, right, width, complete in sizes["pictures"]:
                check(complete and left >= 0 and right <= width + 0.5, "%s: a picture out of its box: %r of %r"
                      % (where, (left, right), width))
            # The last button scrolled into view: the clock and the save line are still on screen.
            browser.execute_script("document.querySelectorAll('.variant')[arguments[0]].scrollIntoView(false)",
                                   len(buttons) - 1)
            bar = browser.execute_script("""
                const r = document.getElementById('timer').getBoundingClientRect();
                const s = document.getElementById('saved').getBoundingClientRect();
                return [r.top, s.bottom, window.innerHeight];""")
            check(bar[0] >= 0 and bar[1] <= bar[2], "%s: the clock is out of view: %r" % (where, bar))
            if shot:
                browser.save_screenshot(os.path.join(a.artifacts, shot))
            browser.execute_script("window.scrollTo(0, 0)")

        # ---- the attempt whose time runs out: started first, looked at last ----
        screen(PHONE)
        browser.get(short_url)
        join("Тарас Час", "КН-99")
        wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, ".card"))[0].click()
        wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, ".variant"))
        short_attempt, short_rows = dealt(short_results, "КН-99")
        variant(str(short_rows[0][1])).click()
        wait.until(lambda d: saved_line() == "Збережено: варіант № %s" % short_rows[0][1])
        # Half of it answered (one right, one wrong): its result is shown
        # before the teacher ends the exam.
        browser.find_element(By.ID, "next").click()
        wait.until(lambda d: at(2))
        wrong2 = next(v for v in short_rows[1][2].split(",") if v and v != str(short_rows[1][1]))
        variant(wrong2).click()
        wait.until(lambda d: saved_line() == "Збережено: варіант № %s" % wrong2)
        short_tab = browser.current_window_handle
        browser.switch_to.new_window("tab")
        screen(PHONE)

        # ---- the phone ----
        browser.get(url)
        # The page's own sanitizer, on the cases a question could bring.
        out = browser.execute_script("""
            return arguments[0].map(([html]) => {
              const box = document.createElement('div');
              box.appendChild(clean(html));
              return box.innerHTML;
            });""", SANITIZER_CASES)
        wrongly = ["%r gave %r, not %r" % (html, got, expected)
                   for (html, expected), got in zip(SANITIZER_CASES, out) if got != expected]
        check(not wrongly, "sanitized:\n" + "\n".join(wrongly))

        wait.until(EC.visibility_of_element_located((By.ID, "join-view")))
        fits("the form to join at 375x667")
        # A wrong code first: refused with a line the student can read, nothing joined.
        browser.find_element(By.ID, "name").send_keys("Олена <b>Коваль</b>")
        browser.find_element(By.ID, "group").send_keys("КН-21")
        browser.find_element(By.ID, "code").send_keys("000000")
        browser.find_element(By.ID, "join").click()
        wait.until(lambda d: d.find_element(By.ID, "error").text.strip() != "")
        with sqlite3.connect("file:%s?mode=ro" % results, uri=True) as db:
            check(db.execute("select count(*) from attempts").fetchone()[0] == 0, "a wrong code made an attempt")

        join("Олена <b>Коваль</b>", "КН-21")
        cards = wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, ".card"))
        check(len(cards) == 2, "two tickets, two cards; saw %d" % len(cards))
        fits("the cards at 375x667")
        cards[1].click()
        wait.until(lambda d: at(1) and d.find_elements(By.CSS_SELECTOR, ".variant"))

        # Which answers are right is the test's own knowledge, from the results file.
        attempt, rows = dealt(results, "КН-21")
        check(len(rows) == 4, "a ticket of four questions; got %d" % len(rows))
        with sqlite3.connect("file:%s?mode=ro" % work, uri=True) as db:
            texts = [variant_texts(db.execute("select question from questions where uid = ?", (uid,)).fetchone()[0])
                     for uid, _, _ in rows]
            picture_k = next(k for k, (uid, _, _) in enumerate(rows, 1)
                             if 'src="data:image/jpg' in db.execute("select question from questions where uid = ?",
                                                                     (uid,)).fetchone()[0])
        right = [str(b) for _, b, _ in rows]
        wrong = [next(v for v in vs.split(",") if v and v != str(b)) for _, b, vs in rows]
        other = [next(v for v in vs.split(",") if v and v not in (str(b), w)) for (_, b, vs), w in zip(rows, wrong)]
        plan = [right[0], wrong[1], right[2], right[3]]  # 3 of 4 right

        for k in range(1, 5):
            if k > 1:
                go("next", k)
            looks_right(texts[k - 1], "question %d at 375x667" % k)
            # Where the finger was last (the page changes under it when it
            # taps "Далі"), no answer may look touched: a tint left there
            # reads as a choice the student never made.
            ActionChains(browser).move_to_element(browser.find_elements(By.CSS_SELECTOR, ".variant")[0]).perform()
            tinted = browser.execute_script("""
                return [...document.querySelectorAll('.variant:not(.chosen)')]
                         .filter(b => getComputedStyle(b).backgroundColor !== 'rgb(255, 255, 255)')
                         .map(b => b.dataset.variant);""")
            check(not tinted, "question %d at 375x667: variants %r look touched" % (k, tinted))
            if k == picture_k:
                browser.save_screenshot(os.path.join(a.artifacts, "exam_question_phone.png"))
        check(browser.execute_script("return window.zorvikHacked === undefined"), "the question's markup ran a script")
        go("prev", 3)
        go("prev", 2)
        go("prev", 1)

        # Question 1: saved as clicked.
        choose(plan[0])

        # Question 2: a click, and another while the first is on its way
        # (the server is held still meanwhile): the later one is saved, after
        # the first.
        go("next", 2)
        runner.send_signal(signal.SIGSTOP)
        variant(other[1]).click()
        check(saved_line() == "Зберігається: варіант № %s…" % other[1], "while saving: %r" % saved_line())
        variant(plan[1]).click()
        check(saved_line() == "Зберігається: варіант № %s…" % plan[1], "the second click: %r" % saved_line())
        check(chosen() == [plan[1]], "the latest click is the chosen button: %r" % chosen())
        runner.send_signal(signal.SIGCONT)
        wait.until(lambda d: saved_line() == "Збережено: варіант № %s" % plan[1])
        check(answers_to(results, attempt, rows[1][0]) == [other[1], plan[1]],
              "question 2's answers in the file: %r" % answers_to(results, attempt, rows[1][0]))

        # The server out of reach past the request's time-out: the choice is
        # kept, the page says it is not saved, and saves it once the server
        # answers again.
        runner.send_signal(signal.SIGSTOP)
        variant(right[1]).click()
        wait.until(lambda d: saved_line().startswith("Не збережено — немає зв'язку."))
        check(saved_line() == "Не збережено — немає зв'язку. Вибір (варіант № %s) буде збережено, щойно зв'язок "
              "повернеться. Збережено: варіант № %s." % (right[1], plan[1]), "without the server: %r" % saved_line())
        check(chosen() == [right[1]], "the unsaved click is the chosen button: %r" % chosen())
        runner.send_signal(signal.SIGCONT)
        wait.until(lambda d: saved_line() == "Збережено: варіант № %s" % right[1])
        given = answers_to(results, attempt, rows[1][0])
        # The request the page gave up on may still have reached the file.
        check(given[:2] == [other[1], plan[1]] and given[2:] in ([right[1]], [right[1], right[1]]),
              "question 2's answers after the server came back: %r" % given)
        choose(plan[1])
        left_before = seconds_left()

        # A reload: the same attempt, its answers, its deadline, and the
        # first question without an answer.
        browser.refresh()
        wait.until(lambda d: at(3) and d.find_elements(By.CSS_SELECTOR, ".variant"))
        # The deadline is the server's: a reload does not give time back.
        check(seconds_left() <= left_before, "the reload gave time back")
        go("prev", 2)
        wait.until(lambda d: chosen() == [plan[1]])
        check(saved_line() == "Збережено: варіант № %s" % plan[1], "question 2 after the reload: %r" % saved_line())
        go("next", 3)
        choose(plan[2])

        # Finishing names what is left without an answer.
        browser.find_element(By.ID, "finish").click()
        wait.until(EC.visibility_of_element_located((By.ID, "finish-ask")))
        check(browser.find_element(By.ID, "finish-text").text == "Без відповіді: 1 з 4. Завершити?",
              "the question before finishing: %r" % browser.find_element(By.ID, "finish-text").text)
        browser.find_element(By.ID, "finish-cancel").click()
        go("next", 4)
        choose(plan[3])

        # The same page as a laptop at 200 % zoom shows it.
        screen(ZOOM_200)
        for k in (4, 3, 2, 1):
            if k < 4:
                go("prev", k)
            looks_right(texts[k - 1], "question %d at 200 %% zoom" % k,
                        "exam_variants_zoom200.png" if k == picture_k else None)
            if k == picture_k:
                browser.save_screenshot(os.path.join(a.artifacts, "exam_question_zoom200.png"))
        screen(PHONE)

        browser.find_element(By.ID, "finish").click()
        wait.until(lambda d: d.find_element(By.ID, "finish-text").text == "Без відповіді: 0 з 4. Завершити?")
        wait.until(EC.element_to_be_clickable((By.ID, "finish-confirm"))).click()
        result = wait.until(EC.visibility_of_element_located((By.ID, "result")))
        text = result.text
        browser.save_screenshot(os.path.join(a.artifacts, "exam_result.png"))
        fits("the result at 375x667")
        lines = text.split("\n")
        check(lines[:2] == ["Правильних відповідей: 3 з 4", "Відсоток: 75%"], "the result block: %r" % text)

        with sqlite3.connect("file:%s?mode=ro" % results, uri=True) as db:
            row = db.execute("select name, grp, finished is not null, right_count, total, percent from attempts "
                             "where id = ?", (attempt,)).fetchone()
            check(row == ("Олена <b>Коваль</b>", "КН-21", 1, 3, 4, 75), "the attempt in the file: %r" % (row,))
            latest = db.execute("select a.k, x.variant from attempt_questions a join answers x on x.attempt = a.attempt "
                                "and x.question = a.question where a.attempt = ? and x.id = (select max(id) from answers "
                                "where attempt = a.attempt and question = a.question) order by a.k", (attempt,)).fetchall()
            check([v for _, v in latest] == plan, "the answers in the file: %r, chosen %r" % (latest, plan))

        # "Вийти": the cookie is gone and the next student meets an empty form.
        browser.find_element(By.ID, "logout").click()
        wait.until(EC.visibility_of_element_located((By.ID, "join-view")))
        check(browser.find_element(By.ID, "name").get_attribute("value") == "", "the name stayed in the form")
        check(not [c for c in browser.get_cookies() if c["name"] == "zorvik_exam"], "the cookie outlived «Вийти»")
        browser.refresh()
        wait.until(EC.visibility_of_element_located((By.ID, "join-view")))

        check(probe.hits == [], "the question's markup fetched %r" % probe.hits)

        # ---- the attempt whose 61 seconds ran out shows its result ----
        browser.switch_to.window(short_tab)
        try:
            WebDriverWait(browser, 90).until(
                lambda d: d.find_element(By.ID, "result-view").is_displayed() and
                d.find_element(By.ID, "result").text.startswith("Правильних відповідей: 1 з 4"))
        except TimeoutException:
            raise AssertionError("the timed-out attempt shows %r" % browser.execute_script(
                "return [...document.querySelectorAll('section:not([hidden]), #error, #timer')]"
                ".map(e => e.id + ': ' + e.innerText)"))
        check(browser.find_element(By.ID, "result").text.split("\n")[1] == "Відсоток: 25%",
              "the timed-out result: %r" % browser.find_element(By.ID, "result").text)
        with sqlite3.connect("file:%s?mode=ro" % short_results, uri=True) as db:
            row = db.execute("select finished = deadline, right_count from attempts where id = ?",
                             (short_attempt,)).fetchone()
            check(row == (1, 1), "the timed-out attempt in the file: %r" % (row,))
        check(probe.hits == [], "the question's markup fetched %r" % probe.hits)
        print("ok: variants on their buttons at 375x667 and 200 % zoom, no script or fetch from the questions, "
              "the latest click saved, a save retried until the server answered, landed on the first unanswered, finished 3 of 4, "
              "left clean; the timed-out attempt shows 1 of 4")
        return 0
    finally:
        if browser is not None:
            browser.quit()
        stop(runner)
        stop(short_runner)
        probe.close()
        log.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
