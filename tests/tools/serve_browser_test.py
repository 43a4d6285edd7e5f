#!/usr/bin/env python3
"""taviq-serve in a real browser: headless Chromium driven by Selenium.

Over the sample bookshelf and one test book whose title is a <script>
element, the script starts taviq-serve on a free loopback port, types
queries into the search page (words, a phrase, OR, NOT, the lemma box) and
checks that the hits the page shows are those `taviq-search --json` prints
for the same queries (book, sentence number, text, marked words), and that
/api/search holds the very same objects; it follows a hit to its context
page and its next-hit link and comes back, sees words offered while one is
typed, opens the catalog, and sees the test book's title shown as text,
with no script run.

    serve_browser_test.py BUILD_DIR [--screenshots DIR]

Chromium and chromedriver are taken from PATH, or from the environment
variables TAVIQ_CHROMIUM and TAVIQ_CHROMEDRIVER.  Exit code 0 when every
check holds, 1 when one fails, 77 when the browser or Selenium is missing
(CTest counts that as skipped).
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

SKIP = 77

# A book whose catalog title and text hold markup: the pages must show it
# as text.
SCRIPT_BOOK = """\
.codepage 500
.date 01/02/26
.time 03:04:05
CDOCNUM=TQ-SCRIPT-09
CTITLE=<script>alert("title")</script> Water notes
CSTITLE=Markup <b>bold</b>
CAUTHOR=A. <i>Tester</i>
.topic
ST Marked up water
 Water runs <script>alert("text")</script> downhill.
 Still water is calm.
"""

QUERIES = [
    # (what is typed, lemma box)
    ("water", False),
    ("flour water", False),
    ('"boiling water"', False),
    ("tea OR bread", False),
    ("water -tea", False),
    ("tea NOT green", False),
    ("bee", True),
]


def find_program(setting, names):
    given = os.environ.get(setting)
    if given:
        return given if os.access(given, os.X_OK) else None
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    return None


def run(cmd, cwd, **kw):
    return subprocess.run(cmd, cwd=cwd, check=True, capture_output=True, text=True, **kw)


def make_shelf(build, folder):
    """The sample books and the markup book, indexed (TESTBKI)."""
    bin_dir = os.path.join(build, "bin")
    examples = os.path.join(build, "examples")
    for name in os.listdir(examples):
        if name.endswith(".boo") or name.endswith(".BKS"):
            shutil.copy(os.path.join(examples, name), folder)
    with open(os.path.join(folder, "script.txt"), "w") as f:
        f.write(SCRIPT_BOOK)
    run([os.path.join(bin_dir, "bookc"), "script.txt", "script.boo"], folder)
    with open(os.path.join(folder, "sample.BKS"), "a") as f:
        f.write("SH TQ-SCRIPT-09\nBKNAME=SCRIPT\nBKDATETIME=01/02/26 03:04:05\nBKFLAG=I\n")
    run([os.path.join(bin_dir, "Taviq32"), "sample.BKS", "SAMPLE.BKI", "KVTWORK=.", "TESTBKI"],
        folder)


def start_server(build, folder):
    proc = subprocess.Popen(
        [os.path.join(build, "bin", "taviq-serve"), "--listen", "127.0.0.1:0", "SAMPLE.BKI"],
        cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = proc.stdout.readline()
    at = line.find("http://")
    if at < 0:
        proc.kill()
        raise RuntimeError("taviq-serve did not start: " + line + proc.stderr.read())
    return proc, line[at:].split()[0]


def tool_hits(build, folder, query, lemma):
    cmd = [os.path.join(build, "bin", "taviq-search"), "--json"]
    if lemma:
        cmd.append("--lemma")
    cmd += ["SAMPLE.BKI", query]
    out = subprocess.run(cmd, cwd=folder, capture_output=True, text=True)
    return [json.loads(l) for l in out.stdout.splitlines() if l.strip()]


def make_driver(chromium, chromedriver, profile):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + profile, "--window-size=900,700"):
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service(executable_path=chromedriver), options=options)


class Checks:
    def __init__(self):
        self.failed = 0

    def equal(self, got, want, what):
        if got != want:
            self.failed += 1
            print("FAILED: %s\n  page: %r\n  want: %r" % (what, got, want))

    def true(self, cond, what):
        if not cond:
            self.failed += 1
            print("FAILED: " + what)


def shown_hits(driver):
    """The hits of the results page: (book, sentence, text, marked words)."""
    from selenium.webdriver.common.by import By

    hits = []
    for section in driver.find_elements(By.CSS_SELECTOR, "section.book"):
        book = int(section.get_attribute("data-book"))
        for li in section.find_elements(By.CSS_SELECTOR, "li.hit-line"):
            text = li.find_element(By.CSS_SELECTOR, "span.text")
            marks = [m.text for m in text.find_elements(By.TAG_NAME, "mark")]
            hits.append((book, int(li.get_attribute("data-sentence")),
                         text.get_attribute("textContent"), marks))
    return hits


def click_and_wait(driver, element):
    """Clicks a link or button and waits until the next page has replaced this one."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support import expected_conditions
    from selenium.webdriver.support.ui import WebDriverWait

    old = driver.find_element(By.TAG_NAME, "html")
    element.click()
    WebDriverWait(driver, 10).until(expected_conditions.staleness_of(old))


def back_and_wait(driver):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support import expected_conditions
    from selenium.webdriver.support.ui import WebDriverWait

    old = driver.find_element(By.TAG_NAME, "html")
    driver.back()
    WebDriverWait(driver, 10).until(expected_conditions.staleness_of(old))


def search_in_page(driver, base, query, lemma):
    from selenium.webdriver.common.by import By

    driver.get(base)
    box = driver.find_element(By.ID, "q")
    box.clear()
    box.send_keys(query)
    lemma_box = driver.find_element(By.ID, "lemma")
    if lemma_box.is_selected() != lemma:
        lemma_box.click()
    click_and_wait(driver, driver.find_element(By.ID, "go"))


def no_alert(driver):
    from selenium.common.exceptions import NoAlertPresentException

    try:
        driver.switch_to.alert.text
        return False
    except NoAlertPresentException:
        return True


def check_queries(driver, base, build, folder, checks):
    from selenium.webdriver.common.by import By

    for query, lemma in QUERIES:
        what = "%s%s" % (query, " (lemma)" if lemma else "")
        want = tool_hits(build, folder, query, lemma)
        checks.true(len(want) > 0, what + ": taviq-search finds something")
        # A request counts books for a while only, and the server keeps the
        # counts of a query: asked until every book is counted, the page
        # below shows the whole count.
        for _ in range(100):
            api = json.load(urllib.request.urlopen(
                base + "api/search?" + urllib.parse.urlencode(
                    {"q": query, "lemma": "1" if lemma else ""}), timeout=10))
            if api["complete"]:
                break
        search_in_page(driver, base, query, lemma)
        checks.equal(shown_hits(driver)[:20],
                     [(h["book"], h["sentence"], h["text"], [m["word"] for m in h["marked"]])
                      for h in want][:20], what + ": hits shown")
        summary = driver.find_element(By.ID, "summary").text
        checks.true(summary.startswith("%d matching sentence" % len(want)),
                    what + ": the summary counts %d: %s" % (len(want), summary))
        checks.equal(api["hits"], want[:api["per_page"]], what + ": /api/search hits")
        checks.equal(api["total"], len(want), what + ": /api/search total")


def check_context(driver, base, checks, screenshots):
    from selenium.webdriver.common.by import By

    if screenshots:
        driver.set_window_size(800, 640)  # small pictures: a few tens of KB each
    search_in_page(driver, base, "water", False)
    if screenshots:
        driver.save_screenshot(os.path.join(screenshots, "serve-search.png"))
    before = shown_hits(driver)
    first = driver.find_element(By.CSS_SELECTOR, "li.hit-line a.sentence-number")
    click_and_wait(driver, first)
    hit = driver.find_element(By.ID, "hit")
    checks.true(before[0][2] in hit.text, "context: the hit's sentence is shown")
    checks.equal([m.text for m in hit.find_elements(By.TAG_NAME, "mark")], before[0][3],
                 "context: the hit's words marked")
    if screenshots:
        driver.save_screenshot(os.path.join(screenshots, "serve-context.png"))
    nexts = driver.find_elements(By.ID, "next")
    checks.true(len(nexts) == 1, "context: a next hit in the book")
    if nexts:
        click_and_wait(driver, nexts[0])
        checks.true(before[1][2] in driver.find_element(By.ID, "hit").text,
                    "context: the next hit is the second hit of the book")
        click_and_wait(driver, driver.find_element(By.ID, "previous"))
        checks.true(before[0][2] in driver.find_element(By.ID, "hit").text,
                    "context: previous leads back")
    click_and_wait(driver, driver.find_element(By.ID, "back"))
    checks.equal(shown_hits(driver), before, "back on the results: the same hits")
    back_and_wait(driver)
    checks.true(len(driver.find_elements(By.ID, "hit")) == 1, "browser back: the context page")
    back_and_wait(driver)
    back_and_wait(driver)
    back_and_wait(driver)
    checks.equal(shown_hits(driver), before, "browser back: the results again")


def check_suggestions(driver, base, checks):
    """The page's one script: words of the index offered while a word is typed."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait

    driver.get(base)
    driver.find_element(By.ID, "q").send_keys("tea wat")
    options = lambda d: [o.get_attribute("value")
                         for o in d.find_elements(By.CSS_SELECTOR, "#suggestions option")]
    try:
        WebDriverWait(driver, 5).until(lambda d: options(d))
    except Exception:
        pass
    offered = options(driver)
    checks.true(offered and all(o.startswith("tea wat") for o in offered) and
                "tea water" in offered, "suggestions for \"wat\": %r" % offered)


def check_catalog(driver, base, checks):
    from selenium.webdriver.common.by import By

    driver.get(base)
    click_and_wait(driver, driver.find_element(By.LINK_TEXT, "Catalog"))
    titles = [td.text for td in driver.find_elements(By.CSS_SELECTOR, "table.catalog td.title")]
    checks.equal(len(titles), 5, "catalog: every indexed book")
    checks.true('<script>alert("title")</script> Water notes' in titles,
                "catalog: the <script> title shown as text: %r" % titles)
    checks.true(no_alert(driver), "catalog: no script ran")
    checks.true("<script>alert" not in driver.page_source.replace("&lt;script&gt;", ""),
                "catalog: no <script> element from a book")
    # The book's own link searches it alone.
    row = driver.find_element(By.ID, "book-5")
    click_and_wait(driver, row.find_element(By.LINK_TEXT, "search in this book"))
    box = driver.find_element(By.ID, "q")
    box.send_keys("water")
    click_and_wait(driver, driver.find_element(By.ID, "go"))
    books = {h[0] for h in shown_hits(driver)}
    checks.equal(books, {5}, "search in one book: its hits only")
    texts = [h[2] for h in shown_hits(driver)]
    checks.true(any('<script>alert("text")</script>' in t for t in texts),
                "a book's <script> text shown as text: %r" % texts)
    checks.true(no_alert(driver), "results: no script ran")
    # A query holding markup comes back as text too.
    search_in_page(driver, base, '<script>alert("q")</script>', False)
    checks.true(no_alert(driver), "a <script> query: no script ran")
    checks.equal(driver.find_element(By.ID, "q").get_attribute("value"),
                 '<script>alert("q")</script>', "a <script> query: back in the box")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--screenshots")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    chromium = find_program("TAVIQ_CHROMIUM", ["chromium", "chromium-browser", "google-chrome"])
    chromedriver = find_program("TAVIQ_CHROMEDRIVER", ["chromedriver"])
    try:
        import selenium  # noqa: F401
    except ImportError:
        print("skipped: python3-selenium is not installed")
        return SKIP
    if not chromium or not chromedriver:
        print("skipped: chromium or chromedriver not found (PATH, TAVIQ_CHROMIUM, TAVIQ_CHROMEDRIVER)")
        return SKIP

    started = time.time()
    with tempfile.TemporaryDirectory(prefix="taviq-serve-browser-") as folder:
        make_shelf(build, folder)
        server, base = start_server(build, folder)
        profile = os.path.join(folder, "profile")
        os.mkdir(profile)
        driver = None
        checks = Checks()
        try:
            driver = make_driver(chromium, chromedriver, profile)
            driver.implicitly_wait(2)
            check_queries(driver, base, build, folder, checks)
            check_context(driver, base, checks, args.screenshots)
            check_suggestions(driver, base, checks)
            check_catalog(driver, base, checks)
        finally:
            if driver:
                driver.quit()
            server.terminate()
            server.wait(timeout=10)
        checks.true(server.returncode == 0, "taviq-serve ends with 0 on SIGTERM")
    print("%s: %d checks failed, %.1f s" % ("FAILED" if checks.failed else "passed",
                                             checks.failed, time.time() - started))
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
