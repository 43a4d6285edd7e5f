#!/usr/bin/env python3
"""Writes a benchmark bookshelf: book sources for bookc and a bookshelf file.

  make_bookshelf.py --size-mb 40 --seed 1 --out DIR

DIR/src/bNNNN.txt   book sources (bookc format), about SIZE MB in all
DIR/shelf/shelf.BKS the bookshelf naming every book for indexing
DIR/shelf/*.boo     left to the caller (compile each source with bookc)

About a quarter of the text is real prose (the King James Bible text that
Debian's bible-kjv package prints); the rest is synthetic: sentences whose
lengths are drawn from the prose sentences, words drawn by a Zipf law over a
large word list (Debian's wamerican-huge and wbritish-huge), with each
book's frequent words rotated so that no two books share their vocabulary
order.  Book sizes are log-normal around 0.5 MB, between 50 KB and 4 MB (with
--one-book: a single book of the whole size).
Every book has a profile topic with the catalog keys, several text topics,
some lemma pairs and some special words.  The output depends only on the
seed, the size and the two input texts.
"""

import argparse
import bisect
import math
import os
import random
import re
import subprocess
import sys
import unicodedata

WORD_LISTS = ["/usr/share/dict/american-english-huge",
              "/usr/share/dict/british-english-huge"]
ZIPF_S = 1.2
BOOK_RANKS = 30000          # Zipf ranks drawn within one book
ONE_BOOK_RANKS = 12000      # the same for a single book of any size: a book
                            # names at most 64512 words, case forms included
SHARED_RANKS = 60           # the most frequent words every book shares
MIN_BOOK = 50_000
MAX_BOOK = 4_000_000
MEDIAN_BOOK = 500_000
BOOK_SIGMA = 0.6
PROSE_SHARE = 0.25
LINE_WIDTH = 96


def die(msg):
    sys.exit("make_bookshelf: " + msg)


def is_book_letter(ch):
    # Letters that the book code page 500 holds: the ASCII letters and the
    # Latin-1 letters from U+00C0 on (without the two signs there).
    if "a" <= ch <= "z" or "A" <= ch <= "Z":
        return True
    return "\u00c0" <= ch <= "\u00ff" and ch not in "\u00d7\u00f7"


def load_words():
    words = set()
    for path in WORD_LISTS:
        if not os.path.exists(path):
            die(f"{path} missing (apt-get install wamerican-huge wbritish-huge)")
        with open(path, encoding="utf-8") as f:
            for line in f:
                w = unicodedata.normalize("NFC", line.strip())
                if 0 < len(w) <= 40 and all(is_book_letter(c) for c in w):
                    words.add(w)
    return sorted(words)


def load_prose():
    """The verses of the prose text, without their references."""
    try:
        out = subprocess.run(["bible", "-f", "gen1:1-rev22:21"], stdin=subprocess.DEVNULL,
                             capture_output=True, check=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError) as e:
        die(f"cannot read the prose text ({e}); apt-get install bible-kjv")
    verses = []
    for line in out.splitlines():
        parts = line.split(" ", 1)
        if len(parts) == 2 and parts[1].strip():
            verses.append(parts[1].strip())
    if len(verses) < 30000:
        die("the prose text looks incomplete")
    return verses


def sentence_lengths(verses):
    """Word counts of the prose sentences (cut at . ? !)."""
    lengths = []
    for v in verses:
        for s in re.split(r"(?<=[.?!])\s+", v):
            n = len(s.split())
            if n:
                lengths.append(n)
    return lengths


def comma_rate(verses):
    words = sum(len(v.split()) for v in verses)
    commas = sum(v.count(",") + v.count(";") + v.count(":") for v in verses)
    return commas / words


def wrap(text, width=LINE_WIDTH):
    """Book text lines (each starting with a blank) for one paragraph."""
    lines, cur = [], ""
    for w in text.split():
        if cur and len(cur) + 1 + len(w) > width:
            lines.append(" " + cur)
            cur = w
        else:
            cur = w if not cur else cur + " " + w
    if cur:
        lines.append(" " + cur)
    return lines


class Shelf:
    def __init__(self, seed, ranks=BOOK_RANKS):
        self.rng = random.Random(seed)
        self.words = load_words()
        self.verses = load_prose()
        # The most frequent ranks are the prose's own most frequent words
        # (its function words), the rest the word list in a seeded order.
        counts = {}
        for v in self.verses:
            for w in re.findall(r"[a-z]+", v):
                counts[w] = counts.get(w, 0) + 1
        top = sorted(counts, key=lambda w: (-counts[w], w))[:SHARED_RANKS]
        top_set = set(top)
        rest = [w for w in self.words if w not in top_set]
        self.rng.shuffle(rest)
        self.words = top + rest
        self.lengths = sentence_lengths(self.verses)
        self.comma = comma_rate(self.verses)
        self.ranks = ranks
        weights = [1.0 / (r ** ZIPF_S) for r in range(1, ranks + 1)]
        self.cum = []
        acc = 0.0
        for w in weights:
            acc += w
            self.cum.append(acc)
        self.word_set = set(self.words)

    def book_sizes(self, total):
        sizes, acc = [], 0
        while acc < total:
            s = int(math.exp(self.rng.gauss(math.log(MEDIAN_BOOK), BOOK_SIGMA)))
            s = max(MIN_BOOK, min(MAX_BOOK, s))
            s = min(s, total - acc)
            if s < MIN_BOOK and sizes:
                sizes[-1] += s
            else:
                sizes.append(s)
            acc += s
        return sizes


class Book:
    def __init__(self, shelf, number, size, seed):
        self.shelf = shelf
        self.number = number
        self.size = size
        self.rng = random.Random(seed * 1_000_003 + number)
        n = len(shelf.words)
        self.offset = self.rng.randrange(n)
        self.verse = self.rng.randrange(len(shelf.verses))
        self.out = []
        self.bytes = 0
        self.used = set()

    def word(self, rank):
        # rank 0..ranks-1; the first SHARED_RANKS are the same words in
        # every book, the others are rotated by the book's offset.
        words = self.shelf.words
        if rank < SHARED_RANKS:
            return words[rank]
        return words[SHARED_RANKS + (self.offset + rank) % (len(words) - SHARED_RANKS)]

    def draw(self, k):
        ranks = self.rng.choices(range(self.shelf.ranks), cum_weights=self.shelf.cum, k=k)
        return [self.word(r) for r in ranks]

    def emit(self, line):
        self.out.append(line)
        self.bytes += len(line.encode("utf-8")) + 1

    def synthetic_sentence(self):
        n = self.rng.choice(self.shelf.lengths)
        ws = self.draw(n)
        self.used.update(ws)
        parts = []
        for i, w in enumerate(ws):
            if i == 0:
                w = w[:1].upper() + w[1:]
            if i < n - 1 and self.rng.random() < self.shelf.comma:
                w += ","
            parts.append(w)
        r = self.rng.random()
        end = "?" if r < 0.05 else "!" if r < 0.07 else "."
        return " ".join(parts) + end

    def paragraph(self):
        if self.rng.random() < PROSE_SHARE:
            k = self.rng.randint(2, 6)
            vs = []
            for _ in range(k):
                vs.append(self.shelf.verses[self.verse])
                self.verse = (self.verse + 1) % len(self.shelf.verses)
            text = " ".join(vs)
        else:
            text = " ".join(self.synthetic_sentence() for _ in range(self.rng.randint(2, 7)))
        for line in wrap(text):
            self.emit(line)

    def title(self, k):
        ws = self.draw(k)
        return " ".join(w[:1].upper() + w[1:] for w in ws)

    def profile(self):
        n = self.number
        y = 20 + n % 7
        self.date = f"{1 + n % 12:02d}/{1 + n % 28:02d}/{y:02d}"
        self.time = f"{n % 24:02d}:{n * 7 % 60:02d}:{n * 13 % 60:02d}"
        self.docnum = f"BK-{n:05d}"
        for line in (".codepage 500", ".version 1.2", f".date {self.date}", f".time {self.time}",
                     f"CDOCNUM={self.docnum}",
                     f"CTITLE={self.title(self.rng.randint(2, 6))}",
                     f"CSTITLE={self.title(self.rng.randint(1, 3))}",
                     f"CAUTHOR={self.title(2)}",
                     f"CBASENUM=BASE-{n % 97:03d}",
                     f"CDOCLEVEL={self.rng.randint(1, 9)}",
                     f"CSOURCE={self.title(2)} Press",
                     f"CCOPYRIGHT=(c) {2000 + n % 26} {self.title(2)}",
                     f"CSECURITY={'public' if n % 5 else 'internal'}",
                     f"CRESMAT1={self.title(1)}",
                     f"CRESMAT2={self.title(2)}",
                     f"CRESMAT3={self.title(1)}",
                     f"CVERSION={1 + n % 4}.{n % 10}",
                     f"CDATE={self.date}"):
            self.emit(line)
        for _ in range(self.rng.randint(1, 3)):
            self.emit(f"CSUBJECT {self.title(self.rng.randint(1, 3))}")
        for _ in range(self.rng.randint(1, 3)):
            self.emit(f"CALINE={self.title(self.rng.randint(1, 4))}")

    def lemmas(self):
        # Plural and inflected forms of words the book uses, when the word
        # list has them; now and then a second lemma for a variant.
        pairs = []
        words = self.shelf.word_set
        cand = sorted(w for w in self.used if w.islower())
        self.rng.shuffle(cand)
        for w in cand:
            for suffix in ("s", "es", "ed", "ing"):
                if w + suffix in words:
                    pairs.append((w + suffix, w))
                    break
            if len(pairs) >= max(20, self.size // 4000):
                break
        extra = []
        for v, _ in pairs[: len(pairs) // 10]:
            extra.append((v, self.rng.choice(cand)))
        for v, lm in pairs + extra:
            if v != lm:
                self.emit(f".lemma {v} {lm}")

    def specials(self):
        # A few words of middling frequency that end sentences (type 1) and
        # a longer list of other special words, as real books carry.
        chosen = set()
        for _ in range(self.rng.randint(2, 5)):
            w = self.word(self.rng.randrange(200, 2000))
            if w not in chosen:
                chosen.add(w)
                self.emit(f".special {w} 1 0 0")
        for _ in range(self.rng.randint(10, 60)):
            w = self.word(self.rng.randrange(self.shelf.ranks))
            if w not in chosen:
                chosen.add(w)
                self.emit(f".special {w} {self.rng.choice((0, 2, 3))} 0 0")

    def write(self, path):
        self.profile()
        while self.bytes < self.size:
            self.emit(".topic")
            self.emit(f"ST {self.title(self.rng.randint(2, 8))}")
            for _ in range(self.rng.randint(1, 3)):
                self.emit(f"SI {self.draw(1)[0].lower()}")
            topic_end = self.bytes + int(math.exp(self.rng.gauss(math.log(12000), 0.7)))
            while self.bytes < min(topic_end, self.size):
                if self.rng.random() < 0.03:
                    lines = wrap(self.synthetic_sentence())
                    self.emit("SR" + lines[0])
                    for line in lines[1:]:
                        self.emit(line)
                else:
                    self.paragraph()
        self.lemmas()
        self.specials()
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write("\n".join(self.out))
            f.write("\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--size-mb", type=float, required=True)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--out", required=True)
    ap.add_argument("--one-book", action="store_true",
                    help="the whole size in a single book (no upper bound on its size)")
    a = ap.parse_args()
    src = os.path.join(a.out, "src")
    shelf_dir = os.path.join(a.out, "shelf")
    os.makedirs(src, exist_ok=True)
    os.makedirs(shelf_dir, exist_ok=True)
    shelf = Shelf(a.seed, ONE_BOOK_RANKS if a.one_book else BOOK_RANKS)
    total = int(a.size_mb * 1_000_000)
    sizes = [total] if a.one_book else shelf.book_sizes(total)
    groups = []
    for i, size in enumerate(sizes, 1):
        book = Book(shelf, i, size, a.seed)
        book.write(os.path.join(src, f"b{i:04d}.txt"))
        groups.append(f"SH {book.docnum}\nBKNAME=B{i:04d}\n"
                      f"BKDATETIME={book.date} {book.time}\nBKFLAG=I\n")
    with open(os.path.join(shelf_dir, "shelf.BKS"), "w", newline="\n") as f:
        f.write(f"BKSTITLE=Benchmark bookshelf of {a.size_mb:g} MB, seed {a.seed}\n"
                "BKSINDEX=BENCH\nBKSLEXIS=ENGUS\nBKIBOOKS=0\n")
        f.write("".join(groups))
    print(f"{len(sizes)} books, {sum(sizes) / 1e6:.1f} MB of source text in {src}")


if __name__ == "__main__":
    main()
