#!/usr/bin/env python3
"""Mutation testing of the sources (library/, programs/, platform/): small faults made mechanically, each applied alone, built and run
against the test suite.

The mutants: every binary arithmetic, comparison, logical, bitwise and shift operator swapped
for its neighbour, ++/-- and compound assignments swapped, a unary -, ! or ~ removed, each
integer and floating constant moved by one unit of its last written digit either way, true and
false swapped, each condition of if, while, for and ?: negated, and each statement that is not
a declaration dropped (replaced by {}). A mutant whose object file is byte-identical to the
unmutated one is equivalent by construction and is not tested; one that does not build is not
viable. The others run the suite: every test CTest lists that runs the mutated line (found once
per tree from a build instrumented with --coverage; a line without code of its own runs them
all), each in its own process as CTest runs it, the fastest first and the one that last killed a
mutant of the same file before them, stopping at the first failure, each with a time limit;
the Windows platform units (platform/*_windows.cpp) run `make test-windows` instead. A line with code
that no test's counts show runs them all too: the fault sweeps reach some error paths only by an
injected fault, and a later fault of the same sweep, in the count files' own writes, can
overwrite those counts.

Operators are recognised by the layout clang-format gives them: a binary operator has a blank
on both sides, so template brackets, pointer and reference declarators, rvalue references,
address-of, dereference and unary minus are told apart from it without a parser.

Mutant ids are hashes of the file, the text of the mutated line, the place in it and the
mutation, so they survive edits elsewhere in the file. Results go to OUT/results.jsonl, one
line per mutant run, keyed by a fingerprint of the tree: an interrupted run resumes where it
stopped, and --survivors re-runs the survivors of the previous run on today's tree. A kill made
on another tree (an earlier run, or another folder's with --kills-from) counts on today's where
the killing test is still in the suite, so a long run goes on across changes to the tests.
"""

import argparse
import difflib
import hashlib
import json
import os
import random
import re
import shlex
import shutil
import signal
import subprocess
import sys
import threading
import time
from dataclasses import dataclass, field
from decimal import Decimal
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
# The folders whose code is mutated: the library, the programs and the platform layer.
SOURCE_FOLDERS = ("library/", "programs/", "platform/")
# Everything the suite runs: the programs, the test programs and what the tests build on.
TARGETS = ["all"]


def windows_only(file):
    """The Windows platform units, which only the Windows build compiles."""
    return file.endswith("_windows.cpp")

DEFAULT_SAMPLE = 500

# ---------------------------------------------------------------------------------------------
# Lexing

TOKEN = re.compile(
    r"""(?P<ws>\s+)
    |(?P<comment>//[^\n]*|/\*.*?\*/)
    |(?P<string>(?:u8|[uUL])?R"(?P<delim>[^(\s]*)\(.*?\)(?P=delim)"|(?:u8|[uUL])?"(?:\\.|[^"\\\n])*")
    |(?P<char>(?:u8|[uUL])?'(?:\\.|[^'\\\n])*')
    |(?P<number>\.?\d(?:[eEpP][+-]|[\w.']|'(?=\w))*)
    |(?P<ident>[A-Za-z_]\w*)
    |(?P<punct>>>=|<<=|<=>|->\*|\.\.\.|->|\+\+|--|<<|>>|<=|>=|==|!=|&&|\|\||[-+*/%&|^]=|::|
       [][(){};:,.?~!<>=+\-*/%&|^#])""",
    re.S | re.X,
)


@dataclass
class Tok:
    kind: str
    text: str
    start: int
    end: int
    spaced: bool = False  # a blank on both sides: a binary operator in this layout


def lex(src):
    """The tokens of src without blanks, comments and preprocessor lines."""
    toks, pos = [], 0
    while pos < len(src):
        m = TOKEN.match(src, pos)
        if not m:
            raise ValueError(f"cannot lex at offset {pos}: {src[pos:pos + 20]!r}")
        kind = m.lastgroup if m.lastgroup != "delim" else "string"
        if kind == "punct" and m.group() == "#" and not src[src.rfind("\n", 0, pos) + 1:pos].strip():
            end = pos
            while True:  # to the end of the line, continuations included
                end = src.find("\n", end)
                if end < 0 or src[end - 1] != "\\":
                    break
                end += 1
            pos = len(src) if end < 0 else end
            continue
        if kind not in ("ws", "comment"):
            before = m.start() > 0 and src[m.start() - 1] in " \t\n"
            after = m.end() < len(src) and src[m.end()] in " \t\n"
            toks.append(Tok(kind, m.group(), m.start(), m.end(), before and after))
        pos = m.end()
    return toks


def matching(toks):
    """Index of the partner of every bracket ( [ { and back."""
    pairs, stack = {}, []
    for i, t in enumerate(toks):
        if t.kind == "punct" and t.text in "([{":
            stack.append(i)
        elif t.kind == "punct" and t.text in ")]}":
            j = stack.pop()
            pairs[i], pairs[j] = j, i
    return pairs


# ---------------------------------------------------------------------------------------------
# Mutants


@dataclass
class Mutant:
    file: str
    line: int
    what: str
    edits: list  # (start, end, replacement), non-overlapping
    id: str = ""
    mutated_line: str = ""


SWAPS = {
    "+": "-", "-": "+", "*": "/", "/": "*", "%": "/",
    "<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "==",
    "&&": "||", "||": "&&", "&": "|", "|": "&", "^": "&", "<<": ">>", ">>": "<<",
    "+=": "-=", "-=": "+=", "*=": "/=", "/=": "*=", "|=": "&=", "&=": "|=",
}
OPERAND_END = {"ident", "number", "string", "char"}
DECL_SPECIFIERS = {"const", "constexpr", "static", "thread_local", "volatile", "inline", "extern",
                   "mutable", "struct", "class", "enum", "typename", "unsigned", "signed"}
BUILTIN_TYPES = {"int", "float", "double", "char", "bool", "void", "auto", "long", "short",
                 "wchar_t", "char8_t", "char16_t", "char32_t"}
NOT_NAMES = {"return", "throw", "break", "continue", "goto", "delete", "new", "sizeof", "co_return",
             "this", "true", "false", "nullptr", "operator", "static_cast", "reinterpret_cast",
             "const_cast", "dynamic_cast"}


def nudged_constants(text):
    """The text of a numeric literal moved one unit of its last digit down and up."""
    m = re.fullmatch(r"(0[xX][0-9a-fA-F]+|0[bB][01]+|0[0-7]*|[1-9]\d*)([uUlLzZ]*)", text.replace("'", ""))
    if m:
        body, suffix = m.groups()
        if body[:2] in ("0x", "0X"):
            value, form = int(body, 16), (lambda v: body[:2] + format(v, "X" if body[2:].isupper() else "x"))
        elif body[:2] in ("0b", "0B"):
            value, form = int(body[2:], 2), (lambda v: body[:2] + format(v, "b"))
        elif len(body) > 1 and body[0] == "0":
            value, form = int(body, 8), (lambda v: "0" + format(v, "o"))
        else:
            value, form = int(body), str
        return [form(v) + suffix if v >= 0 else f"(-{form(-v)}{suffix})" for v in (value - 1, value + 1)]
    m = re.fullmatch(r"(\d*)(\.?)(\d*)([eE][+-]?\d+)?([fFlL]?)", text)
    if m and (m.group(2) or m.group(4)) and (m.group(1) or m.group(3)):
        whole, point, frac, exponent, suffix = m.groups()
        unit = Decimal(1).scaleb(-len(frac))
        out = []
        for v in (Decimal(whole + "." + frac if frac else whole or "0") - unit,
                  Decimal(whole + "." + frac if frac else whole or "0") + unit):
            digits = f"{abs(v):.{len(frac)}f}" if frac else str(abs(v))
            if not whole:
                digits = digits.lstrip("0") or "0"
            if point and not frac:
                digits += "."
            s = digits + (exponent or "") + suffix
            out.append(f"(-{s})" if v < 0 else s)
        return out
    return []


def condition_start(toks, pairs, q):
    """First token of the condition of the ?: whose ? is toks[q]."""
    stops = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>=", ",", ";", "?", ":",
             "return", "throw", "{", "(", "[", "<<", "co_return"}
    i = q - 1
    while i >= 0:
        t = toks[i]
        if t.text in ")]}" and t.kind == "punct":
            i = pairs[i] - 1
            continue
        if t.text in stops and (t.kind in ("punct", "ident")):
            return i + 1
        i -= 1
    return 0


def is_declaration(toks, i, j):
    k = i
    if toks[k].text in ("using", "typedef", "static_assert", "template", "namespace", "friend"):
        return True
    while k < j and toks[k].text in DECL_SPECIFIERS:
        k += 1
    if k < j and toks[k].text in BUILTIN_TYPES:
        return True
    if k < j and toks[k].text == "::":
        k += 1
    if k >= j or toks[k].kind != "ident" or toks[k].text in NOT_NAMES:
        return False
    k += 1
    while k < j:
        t = toks[k]
        if t.text == "::" and k + 1 < j and toks[k + 1].kind == "ident":
            k += 2
        elif t.text == "<" and not t.spaced:  # template arguments
            depth = 0
            while k < j:
                depth += {"<": 1, ">": -1, ">>": -2}.get(toks[k].text, 0)
                k += 1
                if depth <= 0:
                    break
        else:
            break
    while k < j and toks[k].text in ("*", "&", "&&", "const") and not toks[k].spaced:
        k += 1
    return k < j and toks[k].kind == "ident" and toks[k].text not in NOT_NAMES


class StatementFinder:
    """The statements of every function body that could be dropped: (first, last token)."""

    def __init__(self, toks, pairs):
        self.toks, self.pairs, self.found = toks, pairs, []
        self.scope(0, len(toks))

    def text(self, i):
        return self.toks[i].text if 0 <= i < len(self.toks) else ""

    def opens_body(self, i):
        return self.text(i - 1) in (")", "const", "noexcept", "override", "final", "mutable")

    def scope(self, i, end):  # namespace or class scope: find the function bodies
        head = i
        while i < end:
            t = self.text(i)
            if t == "{":
                kinds = {x.text for x in self.toks[head:i]}
                if "enum" in kinds:
                    pass
                elif self.opens_body(i):
                    self.block(i + 1, self.pairs[i])
                elif kinds & {"namespace", "class", "struct", "union"}:
                    self.scope(i + 1, self.pairs[i])
                i = head = self.pairs[i] + 1
                continue
            if t == ";" or (t == ":" and self.text(i - 1) in ("public", "private", "protected")):
                head = i + 1
            i += 1

    def block(self, i, end):
        while i < end:
            i = self.statement(i, end, False)

    def statement(self, i, end, controlled):
        t = self.text(i)
        if t == "[" and self.text(i + 1) == "[":  # an attribute
            return self.statement(self.pairs[i] + 1, end, controlled)
        if t == "{":
            self.block(i + 1, self.pairs[i])
            return self.pairs[i] + 1
        if t == ";":
            return i + 1
        if t in ("if", "while", "for", "switch"):
            k = i + 1 + (self.text(i + 1) == "constexpr")
            self.lambdas(k + 1, self.pairs[k])
            return self.statement(self.pairs[k] + 1, end, True)
        if t in ("else", "do"):
            k = self.statement(i + 1, end, True)
            return self.pairs[k + 1] + 2 if t == "do" else k  # do ... while (c);
        if t == "try":
            k = self.statement(i + 1, end, False)
            while self.text(k) == "catch":
                k = self.statement(self.pairs[k + 1] + 1, end, False)
            return k
        if t in ("case", "default") or (self.toks[i].kind == "ident" and self.text(i + 1) == ":"):
            while self.text(i) != ":":
                i += 1
            return i + 1
        j = i
        while j < end and self.text(j) != ";":
            j = self.pairs[j] + 1 if self.text(j) in ("(", "[", "{") else j + 1
        self.lambdas(i, j)
        # A return with a value is dropped only where the function goes on after it.
        if not is_declaration(self.toks, i, j) and (
                t != "return" or self.text(i + 1) == ";" or controlled):
            self.found.append((i, j))
        return j + 1

    def lambdas(self, i, j):  # the bodies of the lambdas in tokens i..j-1
        while i < j:
            if self.text(i) == "{" and self.opens_body(i):
                self.block(i + 1, self.pairs[i])
                i = self.pairs[i]
            i += 1


def top_level(toks, pairs, first, last, sep):
    """Indices of the tokens sep in first..last-1 outside any nested bracket."""
    found, i = [], first
    while i < last:
        if toks[i].text in ("(", "[", "{"):
            i = pairs[i]
        elif toks[i].text == sep:
            found.append(i)
        i += 1
    return found


def mutants_of(rel, src):
    toks = lex(src)
    pairs = matching(toks)
    out = []

    def add(what, edits):
        out.append(Mutant(rel, src.count("\n", 0, edits[0][0]) + 1, what, edits))

    for i, t in enumerate(toks):
        prev = toks[i - 1] if i else None
        if t.kind == "punct":
            if t.text in SWAPS and t.spaced:
                add(f"{t.text} -> {SWAPS[t.text]}", [(t.start, t.end, SWAPS[t.text])])
            elif t.text in ("++", "--"):
                other = "--" if t.text == "++" else "++"
                add(f"{t.text} -> {other}", [(t.start, t.end, other)])
            elif t.text in ("!", "~") or (t.text == "-" and not t.spaced and not (
                    prev and (prev.kind in OPERAND_END or prev.text in (")", "]")))):
                add(f"unary {t.text} removed", [(t.start, t.end, "")])
            elif t.text == "?" and t.spaced:
                s = condition_start(toks, pairs, i)
                add("?: condition negated", [(toks[s].start, toks[s].start, "!("), (prev.end, prev.end, ")")])
        elif t.kind == "number":
            for n in nudged_constants(t.text):
                add(f"{t.text} -> {n.strip('()')}", [(t.start, t.end, n)])
        elif t.kind == "ident" and t.text in ("true", "false"):
            other = "false" if t.text == "true" else "true"
            add(f"{t.text} -> {other}", [(t.start, t.end, other)])
        elif t.kind == "ident" and t.text in ("if", "while", "for"):
            k = i + 1 + (toks[i + 1].text == "constexpr")
            if toks[k].text != "(":
                continue
            semis = top_level(toks, pairs, k + 1, pairs[k], ";")
            if t.text == "for":  # the condition between the two semicolons, if any
                if len(semis) != 2 or semis[1] == semis[0] + 1:
                    continue
                first, last = semis[0] + 1, semis[1] - 1
            else:  # after an init-statement, if any
                first, last = (semis[-1] + 1 if semis else k + 1), pairs[k] - 1
            add(f"{t.text} condition negated", [(toks[first].start, toks[first].start, "!("),
                                                (toks[last].end, toks[last].end, ")")])
    for first, last in StatementFinder(toks, pairs).found:
        add("statement dropped", [(toks[first].start, toks[last].end, "{}")])
        out[-1].mutated_line = " ".join(src[toks[first].start:toks[last].end].split())

    seen = {}
    lines = src.split("\n")
    for m in out:
        start = m.edits[0][0]
        line_start = src.rfind("\n", 0, start) + 1
        context = " ".join(lines[m.line - 1].split())
        column = start - line_start - (len(lines[m.line - 1]) - len(lines[m.line - 1].lstrip()))
        # The file's name, not its path, so that an id survives a move between folders.
        key = f"{Path(rel).name}\0{context}\0{column}\0{m.what}"
        seen[key] = seen.get(key, -1) + 1
        digest = hashlib.sha1(f"{key}\0{seen[key]}".encode()).hexdigest()[:8]
        suffix = Path(rel).suffix
        m.id = f"{Path(rel).stem}{'' if suffix == '.cpp' else '_' + suffix[1:]}-{digest}"
        if not m.mutated_line:
            m.mutated_line = apply(src, m.edits).split("\n")[m.line - 1].strip()
    return out


def apply(src, edits):
    for start, end, text in sorted(edits, reverse=True):
        src = src[:start] + text + src[end:]
    return src


def all_mutants(root, files):
    mutants = []
    for rel in files:
        mutants += mutants_of(rel, (root / rel).read_text())
    return mutants


# ---------------------------------------------------------------------------------------------
# Running


RUNNING = set()  # the process groups started here and not yet ended


def run(cmd, cwd, timeout, env=None):
    """Runs cmd in a process group of its own; (returncode or None on timeout, output)."""
    p = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         stdin=subprocess.DEVNULL, start_new_session=True)
    RUNNING.add(p.pid)
    try:
        out, _ = p.communicate(timeout=timeout)
        return p.returncode, out.decode(errors="replace")
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)  # what a hung test left running goes with it
        out, _ = p.communicate()
        return None, out.decode(errors="replace")
    finally:
        RUNNING.discard(p.pid)


def json_documents(text):
    """The JSON objects of gcov's output: one a line, but two may share a line when gcov writes
    the documents of several files without a line end between them."""
    decoder = json.JSONDecoder()
    for line in text.splitlines():
        pos = line.find("{")
        while pos >= 0:
            doc, end = decoder.raw_decode(line, pos)
            yield doc
            pos = line.find("{", end)


def source_files(root):
    listed = subprocess.run(["git", "ls-files", "-co", "--exclude-standard", "-z"], cwd=root,
                            check=True, capture_output=True).stdout.decode().split("\0")
    return sorted(f for f in listed if f and (root / f).is_file())


def fingerprint(root, files):
    """Of what the build and the tests read: results of another tree are not reused."""
    h = hashlib.sha1()
    for f in files:
        if f.startswith(("tools/", ".ci/", "README", "bench/", "fuzz/")):
            continue
        h.update(f.encode() + b"\0" + (root / f).read_bytes() + b"\0")
    return h.hexdigest()[:12]


@dataclass
class Test:
    name: str
    command: list
    cwd: str
    env: dict
    timeout: float
    skip_code: int = None
    skip_regex: list = field(default_factory=list)
    pass_regex: list = field(default_factory=list)
    fail_regex: list = field(default_factory=list)
    will_fail: bool = False
    seconds: float = 60.0  # on the unmutated tree, which sets the time limit

    def passes(self):
        limit = min(self.timeout, max(10.0, 10 * self.seconds))
        code, out = run(self.command, self.cwd, limit, self.env)
        if code is None:
            return False, "timeout"
        if code == self.skip_code or any(re.search(r, out) for r in self.skip_regex):
            return True, ""
        ok = bool(all(re.search(r, out) for r in self.pass_regex)) if self.pass_regex else code == 0
        ok = ok and not any(re.search(r, out) for r in self.fail_regex)
        return ok != self.will_fail, "failed"


def ctest_tests(build):
    listing = json.loads(subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True,
                                        capture_output=True).stdout)
    tests = []
    for t in listing["tests"]:
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        if props.get("DISABLED") or "command" not in t:
            continue
        env = dict(os.environ)
        env.update(e.split("=", 1) for e in props.get("ENVIRONMENT", []))
        tests.append(Test(t["name"], t["command"], props.get("WORKING_DIRECTORY", build), env,
                          float(props.get("TIMEOUT", 1500)), props.get("SKIP_RETURN_CODE"),
                          props.get("SKIP_REGULAR_EXPRESSION", []),
                          props.get("PASS_REGULAR_EXPRESSION", []),
                          props.get("FAIL_REGULAR_EXPRESSION", []), bool(props.get("WILL_FAIL"))))
    return tests


class Worker:
    """A copy of the tree with its own build folders, where one mutant at a time is applied."""

    def __init__(self, out, n, files, build_jobs):
        self.tree = out / "work" / f"w{n}"
        self.build = self.tree / "build"
        self.windows_build = self.tree / "build-windows"
        self.files, self.jobs = files, str(build_jobs)
        # (build, source path) -> [(object path, bytes)] of the unmutated build: a source may be
        # compiled into several objects (the library's, and the test copies of the kernels with
        # other macros), and a mutant is equivalent only when none of them changes.
        self.objects = {}
        self.windows_ready = False

    def sync(self):
        """The tree as the repository has it now; unchanged files keep their times."""
        wanted = set(self.files)
        for f in self.files:
            dst = self.tree / f
            data = (ROOT / f).read_bytes()
            if not dst.exists() or dst.read_bytes() != data:
                dst.parent.mkdir(parents=True, exist_ok=True)
                dst.write_bytes(data)
                shutil.copymode(ROOT / f, dst)
        for path in self.tree.rglob("*"):
            rel = path.relative_to(self.tree).as_posix()
            if path.is_file() and not rel.startswith("build") and rel not in wanted:
                path.unlink()

    def configure(self, build, extra):
        if not (build / "build.ninja").exists():
            code, out = run(["cmake", "-S", str(self.tree), "-B", str(build), "-G", "Ninja",
                             "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON", "-DSTIRLING_WERROR=OFF"] + extra,
                            self.tree, 600)
            if code != 0:
                raise RuntimeError(f"configure of {build} failed:\n{out[-3000:]}")

    def build_targets(self, build, targets, timeout=900):
        return run(["cmake", "--build", str(build), "--parallel", self.jobs, "--target"] + targets,
                   self.tree, timeout)

    def snapshot(self, build):
        for entry in json.loads((build / "compile_commands.json").read_text()):
            words = shlex.split(entry["command"])
            obj = Path(entry["directory"]) / words[words.index("-o") + 1]
            rel = Path(entry["file"]).resolve().relative_to(self.tree.resolve()).as_posix()
            if obj.exists():
                self.objects.setdefault((build, rel), []).append((obj, obj.read_bytes()))

    def setup(self):
        self.sync()
        self.configure(self.build, [])
        code, out = self.build_targets(self.build, TARGETS)
        if code != 0:
            raise RuntimeError(f"the unmutated tree does not build in {self.build}:\n{out[-3000:]}")
        self.snapshot(self.build)

    def setup_windows(self):
        if not self.windows_ready:
            # As make windows configures it, so that make test-windows finds it as it left it.
            self.configure(self.windows_build, ["-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake"])
            code, out = self.build_targets(self.windows_build, ["stirling", "stirling-plot"])
            if code != 0:
                raise RuntimeError(f"the unmutated tree does not build for Windows:\n{out[-3000:]}")
            self.snapshot(self.windows_build)
            self.windows_ready = True

    windows_limit = 900.0  # seconds; 5 times the unmutated run once that is known

    def test_windows(self):
        return run(["make", "--no-print-directory", "test-windows", f"BUILD={self.build}",
                    f"WINDOWS_BUILD={self.windows_build}", "WERROR=OFF"], self.tree,
                   self.windows_limit)

    @staticmethod
    def any_changed(objects):
        return any(not obj.exists() or obj.read_bytes() != data for obj, data in objects)

    def changed_objects(self, build, rels):
        return [rel for (b, rel), objects in self.objects.items()
                if b == build and rel in rels and self.any_changed(objects)]

    def try_mutant(self, m, text, suite):
        """Applies m, builds, runs the suite; the tree is unmutated again afterwards."""
        path = self.tree / m.file
        original = path.read_bytes()
        times = path.stat()
        windows = windows_only(m.file)
        build = self.windows_build if windows else self.build
        if windows:
            self.setup_windows()
        path.write_text(apply(text, m.edits))
        equivalent = False
        try:
            if m.file.endswith(".cpp"):
                objects = self.objects.get((build, m.file))
                if objects is None:
                    return "not built", ""
                code, out = self.build_targets(
                    build, [obj.relative_to(build).as_posix() for obj, _ in objects], 300)
                if code != 0:
                    return "not viable", ""
                if not self.any_changed(objects):
                    equivalent = True
                    return "equivalent", ""
                if windows:
                    code, out = self.build_targets(self.windows_build, ["stirling", "stirling-plot"])
                    if code != 0:
                        return "not viable", ""
                    code, out = self.test_windows()
                    if code is None:
                        return "killed", "make test-windows (timeout)"
                    return ("survived", "") if code == 0 else ("killed", "make test-windows")
            code, out = self.build_targets(self.build, TARGETS)
            if code != 0:
                return "not viable", ""
            if not self.changed_objects(self.build, {r for (b, r) in self.objects if r.startswith(SOURCE_FOLDERS)}):
                return "equivalent", ""
            return suite(self, m)
        finally:
            path.write_bytes(original)
            if equivalent:  # the object is the unmutated one: nothing needs building again
                os.utime(path, ns=(times.st_atime_ns, times.st_mtime_ns))


class Suite:
    """The order of the tests: the fastest first, but those that killed the last mutants of the
    same file before them."""

    def __init__(self, seconds, coverage=None):
        self.seconds = seconds  # test name -> seconds on the unmutated tree
        self.coverage = coverage
        self.killers = {}  # file -> test name -> rank, the higher the more recent
        self.lock = threading.Lock()

    def __call__(self, worker, m):
        with self.lock:
            ranks = dict(self.killers.get(m.file, {}))
        names = [n for n in self.seconds if n not in REPEATS]
        if self.coverage:
            names = self.coverage.tests_for(m.file, m.line, names)
            if not names:
                return "survived", NO_TEST_RUNS_IT
        for name in sorted(names, key=lambda n: (-ranks.get(n, 0), self.seconds[n])):
            ok, why = worker.tests[name].passes()
            if not ok:
                with self.lock:
                    ranks = self.killers.setdefault(m.file, {})
                    ranks[name] = max(ranks.values(), default=0) + 1
                return "killed", f"{name} (timeout)" if why == "timeout" else name
        return "survived", ""


NO_TEST_RUNS_IT = "no test runs this line"
FLUSH_COUNTS = r"""
extern void __gcov_dump(void);
extern void __gcov_reset(void);
extern void __real__Exit(int) __attribute__((noreturn));
extern int __real_raise(int);
static void flush(void) { __gcov_dump(); __gcov_reset(); }
void __wrap__Exit(int status) { flush(); __real__Exit(status); }
int __wrap_raise(int signal_number) { flush(); return __real_raise(signal_number); }
"""
# Tests that only run other tests' cases again (two copies at once, to check that suites keep
# apart): every case in them runs on its own before them, so they cannot kill a mutant more.
REPEATS = {"two_suites_at_once"}


class Coverage:
    """Which tests run which lines of src/, from a build instrumented with --coverage where the
    tests run one at a time, each test's counts (its programs' too) taken before the next. A
    test can only kill a mutant whose line it runs, so a mutant is tried against those tests
    alone. Where the line
    holds no code of its own (a constant, a declaration that compiles to nothing, a file no test
    build compiles) every test runs. A test counts by what it ran even where it fails in the
    instrumented build (the fault sweeps do: their injected faults reach the counts' own
    writes and messages), and one that leaves no counts (it builds a copy of its own) runs for
    every mutant. A fault that reaches a count file's write can leave it unreadable: the test
    then runs for every mutant of that object's source and of every header, whose lines it may
    have held."""

    def __init__(self, lines, executable, unknown, unread):
        self.lines = lines  # (file, line) -> names of the tests that run it
        self.executable = executable  # (file, line) of code some test build holds
        self.unknown = unknown  # tests that run for every mutant
        self.unread = unread  # test -> files whose counts it left unreadable

    def tests_for(self, file, line, names):
        if (file, line) not in self.executable:
            return names
        running = self.lines.get((file, line), set())
        if not running:
            # Code no test's counts show: a path only an injected fault reaches, whose counts a
            # later fault in the same sweep (in the count files' own writes) can overwrite.
            return names
        return [n for n in names
                if n in running or n in self.unknown or file in self.unread.get(n, ())]

    @staticmethod
    def measure(out, files, tree_print, workers, build_jobs):
        cache = out / "coverage.json"
        if cache.exists():
            data = json.loads(cache.read_text())
            if data["fingerprint"] == tree_print:
                return Coverage.from_json(data)
        w = Worker(out, "coverage", files, build_jobs * workers)
        w.sync()
        # Counts are written at a normal exit only: _Exit and a re-raised signal write them first
        # here, so that the lines of the paths that end that way count as run.
        flush = w.tree.parent / "flush_counts.c"
        flush.write_text(FLUSH_COUNTS)
        code, text = run(["cc", "-c", str(flush), "-o", str(flush.with_suffix(".o"))], w.tree, 120)
        if code != 0:
            raise RuntimeError(f"cannot compile {flush}:\n{text}")
        flags = "--coverage"
        exe = f"{flags} -Wl,--wrap=_Exit -Wl,--wrap=raise {flush.with_suffix('.o')}"
        w.configure(w.build, [f"-DCMAKE_CXX_FLAGS={flags}", f"-DCMAKE_C_FLAGS={flags}",
                              f"-DCMAKE_EXE_LINKER_FLAGS={exe}",
                              f"-DCMAKE_SHARED_LINKER_FLAGS={flags}",
                              f"-DCMAKE_MODULE_LINKER_FLAGS={flags}"])
        code, text = w.build_targets(w.build, TARGETS)
        if code != 0:
            raise RuntimeError(f"the instrumented tree does not build:\n{text[-3000:]}")
        tests = ctest_tests(w.build)
        lines, executable, unknown, unread = {}, set(), set(), {}
        headers = {f for f in files if f.startswith(SOURCE_FOLDERS) and not f.endswith(".cpp")}
        scratch = out / "work" / "coverage-gcov"
        scratch.mkdir(parents=True, exist_ok=True)

        def counts():
            return [p for p in w.tree.rglob("*.gcda")]

        # One test at a time, with the counts where the build put them: a test that runs a
        # program in an environment of its own (without GCOV_PREFIX) is counted all the same.
        for gcda in counts():
            gcda.unlink()
        for t in tests:
            t.passes()
            counted = counts()
            code, text = run(["gcov", "-j", "-t"] + [str(g) for g in counted], scratch, 600) \
                if counted else (0, "")
            if code != 0:  # one file at a time, to find those it cannot read
                texts = []
                for gcda in counted:
                    one_code, one_text = run(["gcov", "-j", "-t", str(gcda)], scratch, 600)
                    if one_code == 0:
                        texts.append(one_text)
                        continue
                    # .../CMakeFiles/<target>.dir/programs/x.cpp.gcda holds the counts of programs/x.cpp
                    source = gcda.as_posix().split(".dir/", 1)[-1].removesuffix(".gcda")
                    unread.setdefault(t.name, set()).update(headers | {source})
                code, text = 0, "\n".join(texts)
            for gcda in counted:
                gcda.unlink()
            if not counted:
                unknown.add(t.name)
                continue
            for doc in json_documents(text):
                for f in doc["files"]:
                    try:
                        rel = Path(f["file"]).resolve().relative_to(w.tree.resolve()).as_posix()
                    except ValueError:
                        continue
                    for entry in f["lines"]:
                        key = (rel, entry["line_number"])
                        executable.add(key)
                        if entry["count"] > 0:
                            lines.setdefault(key, set()).add(t.name)
        cov = Coverage(lines, executable, unknown, unread)
        cache.write_text(json.dumps({
            "fingerprint": tree_print, "unknown": sorted(unknown),
            "unread": {t: sorted(f) for t, f in sorted(unread.items())},
            "executable": sorted(f"{f}:{n}" for f, n in executable),
            "lines": {f"{f}:{n}": sorted(v) for (f, n), v in sorted(lines.items())}}))
        return cov

    @staticmethod
    def from_json(data):
        def key(s):
            f, n = s.rsplit(":", 1)
            return f, int(n)
        return Coverage({key(k): set(v) for k, v in data["lines"].items()},
                        {key(k) for k in data["executable"]}, set(data["unknown"]),
                        {t: set(f) for t, f in data.get("unread", {}).items()})


# ---------------------------------------------------------------------------------------------
# Report


JUDGED = ROOT / "tools" / "equivalent_mutants.txt"


def judged_equivalent():
    """The survivors judged by hand to change no behaviour: id -> the reason."""
    if not JUDGED.exists():
        return {}
    judged = {}
    for line in JUDGED.read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            ident, _file, reason = (line.split(None, 2) + ["", ""])[:3]
            judged[ident] = reason.strip()
    return judged


def report(out, mutants, results, started, options):
    counts = {}
    per_file = {}
    judged = judged_equivalent()
    for m in mutants:
        r = results.get(m.id)
        status = r["status"] if r else "not run"
        if status == "survived" and m.id in judged:
            status = "judged equivalent"
        counts[status] = counts.get(status, 0) + 1
        per_file.setdefault(m.file, {}).setdefault(status, []).append((m, r))
    killed, survived = counts.get("killed", 0), counts.get("survived", 0)
    judged_count = counts.get("judged equivalent", 0)
    score = 100.0 * killed / (killed + survived) if killed + survived else 0.0
    mechanical = (100.0 * killed / (killed + survived + judged_count)
                  if killed + survived + judged_count else 0.0)
    lines = [f"Mutation testing of {', '.join(SOURCE_FOLDERS)}, {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}",
             f"options: {options}",
             f"mutants: {len(mutants)}; killed {killed}, survived {survived}, "
             f"equivalent (same object) {counts.get('equivalent', 0)}, "
             f"not viable {counts.get('not viable', 0)}"
             + "".join(f", {k} {v}" for k, v in counts.items()
                       if k not in ("killed", "survived", "equivalent", "not viable")),
             f"score: {score:.1f}% of the mutants that can change behaviour (killed / (killed + "
             f"survived), the survivors judged equivalent in {JUDGED.relative_to(ROOT)} left out); "
             f"{mechanical:.1f}% with them",
             f"time: {(time.time() - started) / 60:.1f} min this run", "",
             f"{'file':32} {'killed':>7} {'survived':>8} {'judged':>7} {'equiv.':>7} "
             f"{'not viable':>10} {'not run':>8}"]
    for f, s in sorted(per_file.items()):
        lines.append(f"{f:32} {len(s.get('killed', [])):7} {len(s.get('survived', [])):8} "
                     f"{len(s.get('judged equivalent', [])):7} {len(s.get('equivalent', [])):7} "
                     f"{len(s.get('not viable', [])):10} {len(s.get('not run', [])):8}")
    lines += ["", "Survivors (id, file:line, mutation, the mutated line):"]
    for f, s in sorted(per_file.items()):
        if s.get("survived"):
            lines.append(f"  {f}")
            for m, r in sorted(s["survived"], key=lambda x: x[0].line):
                lines.append(f"    {m.id}  {m.file}:{m.line}  {m.what}  |  {m.mutated_line}"
                             + ("  [no test runs this line]" if r["by"] == NO_TEST_RUNS_IT else ""))
    lines += ["", f"Survivors judged equivalent (id, file:line, the reason, from {JUDGED.name}):"]
    for f, s in sorted(per_file.items()):
        for m, _ in sorted(s.get("judged equivalent", []), key=lambda x: x[0].line):
            lines.append(f"    {m.id}  {m.file}:{m.line}  {judged[m.id]}")
    text = "\n".join(lines) + "\n"
    (out / "report.txt").write_text(text)
    return text


def in_parallel(function, workers):
    threads = [threading.Thread(target=function, args=(w,), daemon=True) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        while t.is_alive():
            t.join(0.5)


def main():
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--all", action="store_true", help="every mutant instead of a sample")
    ap.add_argument("--sample", type=int, help=f"sample size (default {DEFAULT_SAMPLE}; with --file, all)")
    ap.add_argument("--seed", type=int, default=1, help="seed of the sample (default %(default)s)")
    ap.add_argument("--file", action="append", default=[], help="only this source file, by path or by name (repeatable)")
    ap.add_argument("--ids", nargs="+", default=[], help="only these mutant ids")
    ap.add_argument("--ids-from", type=Path, help="only the mutant ids found in this file (a report)")
    ap.add_argument("--survivors", action="store_true", help="only the survivors of the previous run")
    ap.add_argument("--workers", type=int, default=4, help="mutants at once (default %(default)s)")
    ap.add_argument("--build-jobs", type=int, default=2, help="compile jobs per worker (default %(default)s)")
    ap.add_argument("--out", type=Path, default=ROOT / "build" / "mutants", help="work and report folder")
    ap.add_argument("--list", action="store_true", help="print the mutants chosen and stop")
    ap.add_argument("--diff", action="store_true",
                    help="print the chosen mutants as a patch (for git apply) and stop")
    ap.add_argument("--report-only", action="store_true",
                    help="the report of the mutants chosen from the results already there")
    ap.add_argument("--kills-from", type=Path, action="append", default=[],
                    help="results.jsonl of another run (another tree, another folder) whose kills "
                         "count here where the killing test is still in the suite (repeatable)")
    ap.add_argument("--whole-suite", action="store_true",
                    help="every test for every mutant, not only those that run its line")
    ap.add_argument("--fresh", action="store_true", help="forget earlier results of this tree")
    args = ap.parse_args()
    # The copies are configured from folders of their own: a relative --out would move with them.
    args.out = args.out.resolve()

    if not shutil.which("ninja"):
        sys.exit("make mutants builds with Ninja (Debian: ninja-build)")
    files = source_files(ROOT)
    src = [f for f in files if f.startswith(SOURCE_FOLDERS) and f.endswith((".cpp", ".hpp", ".inc"))]
    if args.file:
        wanted = set(args.file)
        src = [f for f in src if f in wanted or Path(f).name in wanted]
    mutants = all_mutants(ROOT, src)
    args.out.mkdir(parents=True, exist_ok=True)
    results_file = args.out / "results.jsonl"
    history = [json.loads(l) for l in results_file.read_text().splitlines()] if results_file.exists() else []
    if args.ids_from:
        args.ids += re.findall(r"\b[a-z_]+-[0-9a-f]{8}\b", args.ids_from.read_text())
    if args.ids or args.survivors:
        ids = set(args.ids)
        if args.survivors:
            last = {}
            for r in history:
                last[r["id"]] = r["status"]
            ids |= {i for i, s in last.items() if s == "survived"}
        gone = ids - {m.id for m in mutants}
        if gone:
            print(f"{len(gone)} ids are no longer mutants of today's source: {' '.join(sorted(gone))}")
        mutants = [m for m in mutants if m.id in ids]
    elif not args.all and (args.sample or not args.file):
        size = args.sample or DEFAULT_SAMPLE
        if size < len(mutants):
            mutants = random.Random(args.seed).sample(mutants, size)
    # The Windows units first (the longest runs), then the others shuffled, so that every file's
    # survivors show early in a long run; the list stays in file order.
    mutants.sort(key=lambda m: (m.file, m.line))
    order = {m.id: k for k, m in enumerate(random.Random(args.seed).sample(mutants, len(mutants)))}
    if args.diff:
        for m in mutants:
            old_text = (ROOT / m.file).read_text()
            sys.stdout.writelines(difflib.unified_diff(
                old_text.splitlines(True), apply(old_text, m.edits).splitlines(True),
                f"a/{m.file}", f"b/{m.file}"))
        return
    if args.list:
        for m in mutants:
            print(f"{m.id}  {m.file}:{m.line}  {m.what}  |  {m.mutated_line}")
        print(f"{len(mutants)} mutants")
        return

    tree_print = fingerprint(ROOT, files)
    done = {} if args.fresh or args.ids or args.survivors else {
        r["id"]: r for r in history if r["fingerprint"] == tree_print}
    todo = [] if args.report_only else [m for m in mutants if m.id not in done]
    # A mutant's id changes with its line, so a kill on another tree is a kill of the same fault;
    # it counts where the test that made it is still in the suite (checked once it is listed).
    earlier_kills = {}
    if not args.fresh:
        earlier = [r for r in history if r["fingerprint"] != tree_print]
        for path in args.kills_from:
            earlier += [json.loads(l) for l in path.read_text().splitlines() if l.strip()]
        earlier_kills = {r["id"]: r for r in earlier if r["status"] == "killed"}
    todo.sort(key=lambda m: (not windows_only(m.file), order[m.id]))
    print(f"{len(mutants)} mutants, {sum(m.id in done for m in mutants)} already run on this tree; "
          f"{args.workers} workers; results in {args.out}", flush=True)
    started = time.time()
    if not todo:
        print(report(args.out, mutants, done, started, " ".join(sys.argv[1:])), end="")
        return
    workers = [Worker(args.out, n, files, args.build_jobs) for n in range(args.workers)]
    texts = {f: (ROOT / f).read_text() for f in src}

    # Every copy builds unmutated, its suite passes, and its timings order the tests.
    errors = []

    def setup(w):
        try:
            w.setup()
        except RuntimeError as e:
            errors.append(str(e))

    in_parallel(setup, workers)
    if errors:
        sys.exit(errors[0])
    seconds = {}
    failures = []
    unmutated = list(ctest_tests(workers[0].build))

    def time_unmutated(_):
        while unmutated:
            try:
                t = unmutated.pop()
            except IndexError:
                return
            t0 = time.time()
            ok, why = t.passes()
            seconds[t.name] = time.time() - t0
            if not ok:
                failures.append(f"{t.name} ({why})")

    in_parallel(time_unmutated, workers)  # as many at once as mutants will run
    if failures:
        sys.exit(f"the unmutated suite fails: {', '.join(failures)}")
    for w in workers:
        w.tests = {t.name: t for t in ctest_tests(w.build)}
        for t in w.tests.values():
            t.seconds = seconds[t.name]
    coverage = None
    if not args.whole_suite:
        coverage = Coverage.measure(args.out, files, tree_print, args.workers, args.build_jobs)
        print(f"coverage: {len(coverage.executable)} lines of code, "
              f"{len(coverage.unknown)} tests run for every mutant, "
              f"{len(coverage.unread)} for every mutant of the files whose counts they spoilt",
              flush=True)
    suite = Suite(seconds, coverage)
    print(f"unmutated suite: {len(seconds)} tests, {sum(seconds.values()):.0f} s", flush=True)
    windows_ok = None
    if any(windows_only(m.file) for m in todo):
        try:
            workers[0].setup_windows()
            t0 = time.time()
            code, out = workers[0].test_windows()
            Worker.windows_limit = max(180.0, 5 * (time.time() - t0))
        except RuntimeError as e:
            code, out = 1, str(e)
        windows_ok = code == 0 and "skipped" not in out
        if not windows_ok:
            print("make test-windows does not pass or is skipped unmutated: Windows mutants not run")

    results = dict(done)
    carried = 0
    for m in todo:
        r = earlier_kills.get(m.id)
        killer = re.sub(r" \(timeout\)$", "", r["by"]) if r else None
        if killer in seconds or killer == "make test-windows":
            results[m.id] = dict(r, fingerprint=tree_print, carried_from=r["fingerprint"])
            with results_file.open("a") as f:
                f.write(json.dumps(results[m.id]) + "\n")
            carried += 1
    if carried:
        print(f"{carried} mutants killed on another tree by a test still in the suite", flush=True)
    queue = [m for m in todo if m.id not in results]
    lock = threading.Lock()

    def work(w):
        while True:
            with lock:
                if not queue:
                    return
                m = queue.pop(0)
            t0 = time.time()
            if windows_only(m.file) and not windows_ok:
                status, by = "not run", "make test-windows unavailable"
            else:
                try:
                    status, by = w.try_mutant(m, texts[m.file], suite)
                except Exception as e:  # noqa: BLE001 - recorded, and the run goes on
                    status, by = "error", str(e).splitlines()[0][:200]
            r = {"id": m.id, "fingerprint": tree_print, "file": m.file, "line": m.line,
                 "what": m.what, "mutated_line": m.mutated_line, "status": status, "by": by,
                 "seconds": round(time.time() - t0, 1),
                 "at": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())}
            with lock:
                results[m.id] = r
                with results_file.open("a") as f:
                    f.write(json.dumps(r) + "\n")
                n = sum(x.id in results for x in mutants)
                print(f"[{n}/{len(mutants)}] {m.id} {m.file}:{m.line} {m.what}: {status}"
                      + (f" by {by}" if by else "") + f" ({r['seconds']} s)", flush=True)

    try:
        in_parallel(work, workers)
    except KeyboardInterrupt:
        queue.clear()
        for pid in list(RUNNING):
            os.killpg(pid, signal.SIGKILL)
        sys.exit("interrupted: the same command resumes the run")
    options = " ".join(sys.argv[1:]) or f"sample {DEFAULT_SAMPLE}, seed {args.seed}"
    print("\n" + report(args.out, mutants, results, started, options), end="")
    print(f"report: {args.out / 'report.txt'}")


if __name__ == "__main__":
    main()
