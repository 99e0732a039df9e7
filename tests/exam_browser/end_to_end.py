#!/usr/bin/env python3
"""A student takes an exam in a real Chromium, driven through chromedriver.

The runner (`zorvik exam`) serves a working database made by the companion on
loopback; the student joins, draws a card, answers, reloads in the middle
(the attempt resumes with its answers and deadline), answers the rest and
finishes. The results file must then hold exactly those answers and grade.
Screenshots of the question page and the result go to ARTIFACTS to be looked at.

Exit 77 (a skip for CTest) with the reason when Chromium or its driver
cannot start on this machine, or the build has no exam runner.

    end_to_end.py --zorvik BUILD/zorvik --artifacts BUILD/artifacts
"""

import argparse
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

SKIP = 77
CODE = "314159"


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


def make_work_db(zorvik, folder):
    """A bank of 8 questions in tickets of 4, exported as a working database
    with 10 minutes a ticket."""
    bank = os.path.join(folder, "bank.sqlite3")
    work = os.path.join(folder, "work.sqlite3")
    run(zorvik, "demo", bank, "--questions", "8", "--picture-every", "3", "--picture-bytes", "2000",
        "--variants", "4", "--ticket-size", "4", "--seed", "7")
    run(zorvik, "export-work", bank, work)
    with sqlite3.connect(work) as db:
        db.execute("update duration set duration_in_seconds = 600")
    return work


def start_runner(zorvik, work, results, log):
    """The runner on a free loopback port; its first lines are the address and the code."""
    p = subprocess.Popen([zorvik, "exam", work, "--results", results, "--listen", "127.0.0.1:0",
                          "--code", CODE], stdout=subprocess.PIPE, stderr=log, text=True)
    url = None
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        line = p.stdout.readline()
        if not line:
            break
        line = line.strip()
        if line.startswith("http://127.0.0.1:"):
            url = line
        if line.split()[-1:] == [CODE]:  # the code's line ends the start-up lines
            break
    check(url is not None, "the runner printed no loopback address")
    return p, url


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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zorvik", required=True)
    ap.add_argument("--artifacts", required=True)
    a = ap.parse_args()
    os.makedirs(a.artifacts, exist_ok=True)

    helptext = subprocess.run([a.zorvik, "--help"], capture_output=True, text=True).stdout
    if "zorvik exam " not in helptext:
        skip("this build's zorvik has no exam command")

    from selenium.webdriver.common.by import By
    from selenium.webdriver.support import expected_conditions as EC
    from selenium.webdriver.support.ui import WebDriverWait

    folder = tempfile.mkdtemp(prefix="zorvik-e2e-")
    work = make_work_db(a.zorvik, folder)
    results = os.path.join(folder, "results.sqlite3")
    log = open(os.path.join(a.artifacts, "exam_browser_runner.log"), "w")
    runner, url = start_runner(a.zorvik, work, results, log)
    browser = None
    try:
        browser = start_browser(a.artifacts)
        wait = WebDriverWait(browser, 20)

        def chosen():
            els = browser.find_elements(By.CSS_SELECTOR, ".variant.chosen")
            return [e.get_attribute("data-variant") for e in els]

        def counter():
            return browser.find_element(By.ID, "counter").text

        def choose(variant):
            b = wait.until(EC.element_to_be_clickable((By.CSS_SELECTOR, '.variant[data-variant="%s"]' % variant)))
            b.click()
            # The button shows chosen only once the server said the answer is saved.
            wait.until(lambda d: chosen() == [variant])

        def at(k):
            c = counter()
            return c.startswith(str(k)) or (" %d " % k) in (" " + c + " ")

        def go(button, k):
            browser.find_element(By.ID, button).click()
            wait.until(lambda d: at(k))

        def seconds_left():
            m = re.search(r"(\d+):(\d\d)", browser.find_element(By.ID, "timer").text)
            check(m is not None, "the timer shows no minutes:seconds: %r" % browser.find_element(By.ID, "timer").text)
            return int(m.group(1)) * 60 + int(m.group(2))

        browser.get(url)
        # A wrong code first: refused with a line the student can read, nothing joined.
        browser.find_element(By.ID, "name").send_keys("Олена <b>Коваль</b>")
        browser.find_element(By.ID, "group").send_keys("КН-21")
        browser.find_element(By.ID, "code").send_keys("000000")
        browser.find_element(By.ID, "join").click()
        wait.until(lambda d: d.find_element(By.ID, "error").text.strip() != "")
        with sqlite3.connect("file:%s?mode=ro" % results, uri=True) as db:
            check(db.execute("select count(*) from attempts").fetchone()[0] == 0, "a wrong code made an attempt")

        code = browser.find_element(By.ID, "code")
        code.clear()
        code.send_keys(CODE)
        browser.find_element(By.ID, "join").click()
        cards = wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, ".card"))
        check(len(cards) == 2, "two tickets, two cards; saw %d" % len(cards))
        cards[1].click()
        wait.until(EC.presence_of_element_located((By.ID, "qframe")))
        wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, ".variant"))

        # Which answers are right is the test's own knowledge, from the results file.
        with sqlite3.connect("file:%s?mode=ro" % results, uri=True) as db:
            attempt, = db.execute("select id from attempts where grp = 'КН-21'").fetchone()
            dealt = db.execute("select q.bingo, q.variants from attempt_questions a join questions q "
                               "on q.uid = a.question where a.attempt = ? order by a.k", (attempt,)).fetchall()
        check(len(dealt) == 4, "a ticket of four questions; got %d" % len(dealt))
        right = [str(b) for b, _ in dealt]
        wrong = [next(v for v in vs.split(",") if v and v != str(b)) for b, vs in dealt]
        plan = [right[0], wrong[1], right[2], right[3]]  # 3 of 4 right

        sandbox = browser.find_element(By.ID, "qframe").get_attribute("sandbox")
        check(sandbox is not None and "allow-scripts" not in sandbox, "the question frame may run scripts: %r" % sandbox)
        choose(plan[0])
        browser.save_screenshot(os.path.join(a.artifacts, "exam_question.png"))
        go("next", 2)
        choose(plan[1])
        left_before = seconds_left()

        # A reload in the middle: the same attempt, its answers, its deadline.
        browser.refresh()
        wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, ".variant"))
        # The deadline is the server's: a reload does not give time back.
        check(seconds_left() <= left_before, "the reload gave time back")
        for _ in range(4):
            if at(1):
                break
            browser.find_element(By.ID, "prev").click()
            time.sleep(0.3)
        check(at(1), "prev does not reach question 1: %r" % counter())
        wait.until(lambda d: chosen() == [plan[0]])
        go("next", 2)
        wait.until(lambda d: chosen() == [plan[1]])
        go("next", 3)
        choose(plan[2])
        go("next", 4)
        choose(plan[3])

        browser.find_element(By.ID, "finish").click()
        wait.until(EC.element_to_be_clickable((By.ID, "finish-confirm"))).click()
        result = wait.until(EC.visibility_of_element_located((By.ID, "result")))
        text = result.text
        browser.save_screenshot(os.path.join(a.artifacts, "exam_result.png"))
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
        print("ok: joined, drew, answered, reloaded and resumed, finished with 3 of 4 (75%)")
        return 0
    finally:
        if browser is not None:
            browser.quit()
        runner.terminate()
        try:
            runner.wait(10)
        except subprocess.TimeoutExpired:
            runner.kill()
        log.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
