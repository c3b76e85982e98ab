#!/usr/bin/env python3
"""The mutation stage: changes the product one place at a time and runs the native suite on
each change, in copies of the tree of its own; a change no test notices is a survivor.

The places come from clang's parser (libclang, Debian's python3-clang-14) reading each product
source with its real compile flags (the build's compile_commands.json): relational and equality
operators and their bounds, && and ||, a dropped !, integer literals moved by one or set to 0,
boolean literals flipped, call and assignment statements removed, neighbouring statements
swapped, returned values replaced, neighbouring arguments of a call swapped. Each mutant is an
exact edit of source offsets the parser gives.

  mutate.py [options] [PATH...]

PATHs (files or folders, relative to the source root) narrow the run; --changed [BASE] narrows it
to the lines `git diff -U0 BASE` shows (uncommitted changes included). The equivalent list names
the mutants no behaviour can tell apart, each with its reason; the run exits 1 on any survivor
not on it and on any entry of it that matched nothing or was killed, 2 on bad input.
"""
import argparse
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

CINDEX = None
DEFAULT_PRODUCT = ["plugin", "settings", "command"]
SOURCE_SUFFIXES = (".cpp", ".cc", ".cxx", ".h", ".hpp")


class Failure(Exception):
    """Bad input or a broken set-up: one line, exit 2."""


# --- libclang ---------------------------------------------------------------------------------

def load_clang():
    try:
        import clang.cindex as cindex  # noqa: F401
    except ImportError:
        # The interpreter on PATH may not be Debian's: its package lives here.
        for path in sorted(glob.glob("/usr/lib/python3/dist-packages")):
            if path not in sys.path:
                sys.path.append(path)
        try:
            import clang.cindex as cindex  # noqa: F811
        except ImportError as error:
            raise Failure(f"clang's Python bindings are missing ({error}): apt-get install python3-clang-14")
    candidates = [os.environ.get("SCALEWASH_LIBCLANG", "")]
    candidates += ["/usr/lib/llvm-14/lib/libclang-14.so", "/usr/lib/llvm-14/lib/libclang.so.1",
                   "/usr/lib/x86_64-linux-gnu/libclang-14.so.1"]
    candidates += sorted(glob.glob("/usr/lib/llvm-*/lib/libclang*.so*"), reverse=True)
    candidates += sorted(glob.glob("/usr/lib/*/libclang-*.so*"), reverse=True)
    for candidate in candidates:
        if candidate and os.path.exists(candidate):
            cindex.Config.set_library_file(candidate)
            break
    try:
        cindex.Index.create()
    except Exception as error:  # cindex raises its own LibclangError
        raise Failure(f"libclang cannot be loaded ({error}): apt-get install libclang1-14 python3-clang-14")
    return cindex


# --- finding the mutants ----------------------------------------------------------------------

class Mutant:
    __slots__ = ("file", "line", "edits", "change", "source_line", "key", "index")

    def __init__(self, file, line, edits, change, source_line):
        self.file = file  # relative to the source root
        self.line = line
        self.edits = sorted(edits)  # [(start, end, replacement)], offsets into the file's bytes
        self.change = change
        self.source_line = source_line
        self.key = (file, tuple(self.edits))
        self.index = 0

    def apply(self, original):
        out = []
        position = 0
        for start, end, replacement in self.edits:
            out.append(original[position:start])
            out.append(replacement.encode())
            position = end
        out.append(original[position:])
        return b"".join(out)

    def describe(self):
        return f"{self.file}:{self.line}: {self.change}"


def squeeze(text, limit=70):
    text = " ".join(text.split())
    return text if len(text) <= limit else text[:limit - 3] + "..."


def normal_line(text):
    return " ".join(text.strip().split())


RELATIONAL = {"<": ["<="], "<=": ["<"], ">": [">="], ">=": [">"], "==": ["!="], "!=": ["=="],
              "&&": ["||"], "||": ["&&"]}
ASSIGNMENTS = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="}


class Finder:
    """Walks one translation unit's AST and collects the mutants in the wanted files."""

    def __init__(self, cindex, root, wanted, contents):
        self.ci = cindex
        self.K = cindex.CursorKind
        self.T = cindex.TypeKind
        self.root = root
        self.wanted = wanted  # relative path -> set of lines, or None for every line
        self.contents = contents  # relative path -> bytes
        self.mutants = {}
        self.tokens = {}  # relative path -> {offset: token text}, from the unit's own lexer

    def relative(self, location_file):
        if location_file is None:
            return None
        path = os.path.realpath(location_file.name)
        if not path.startswith(self.root + os.sep):
            return None
        rel = os.path.relpath(path, self.root)
        return rel if rel in self.wanted else None

    def text(self, rel, start, end):
        return self.contents[rel][start:end].decode(errors="replace")

    def line_of(self, rel, offset):
        return self.contents[rel].count(b"\n", 0, offset) + 1

    def source_line(self, rel, offset):
        data = self.contents[rel]
        begin = data.rfind(b"\n", 0, offset) + 1
        end = data.find(b"\n", offset)
        return normal_line(data[begin:end if end >= 0 else len(data)].decode(errors="replace"))

    def span(self, cursor):
        """(rel, start, end) of a cursor whose whole extent is in one wanted file, else None."""
        extent = cursor.extent
        rel = self.relative(extent.start.file)
        if rel is None or extent.end.file is None or os.path.realpath(extent.end.file.name) != \
                os.path.join(self.root, rel):
            return None
        start, end = extent.start.offset, extent.end.offset
        if not 0 <= start < end <= len(self.contents[rel]):
            return None
        return rel, start, end

    def add(self, rel, offset, edits, change):
        lines = self.wanted[rel]
        line = self.line_of(rel, offset)
        if lines is not None and not any(self.line_of(rel, s) <= l <= self.line_of(rel, max(s, e - 1))
                                         for s, e, _ in edits for l in lines):
            return
        mutant = Mutant(rel, line, edits, change, self.source_line(rel, offset))
        self.mutants.setdefault(mutant.key, mutant)

    def token_map(self, tu, rel):
        if rel not in self.tokens:
            self.tokens[rel] = {}
        return self.tokens[rel]

    def walk(self, tu):
        # The unit's tokens of each wanted file, by offset: operators are found among them.
        self.unit_tokens = {}
        for token in tu.cursor.get_tokens():
            rel = self.relative(token.location.file)
            if rel is not None:
                self.unit_tokens.setdefault(rel, []).append(
                    (token.extent.start.offset, token.extent.end.offset, token.spelling))
        self.visit(tu.cursor, [])

    def tokens_between(self, rel, start, end):
        return [t for t in self.unit_tokens.get(rel, []) if start <= t[0] and t[1] <= end]

    def token_after(self, rel, offset):
        for token in self.unit_tokens.get(rel, []):
            if token[0] >= offset:
                return token
        return None

    def visit(self, cursor, ancestors):
        K = self.K
        kind = cursor.kind
        # Only code the product owns: skip whole subtrees that start outside the wanted files,
        # except the unit itself and namespaces, whose children may be ours.
        if kind != K.TRANSLATION_UNIT and cursor.location.file is not None and \
                self.relative(cursor.location.file) is None and kind not in (K.NAMESPACE, K.LINKAGE_SPEC):
            return
        try:
            self.mutate(cursor, ancestors)
        except ValueError:
            pass
        ancestors.append(cursor)
        for child in cursor.get_children():
            self.visit(child, ancestors)
        ancestors.pop()

    def mutate(self, cursor, ancestors):
        K = self.K
        kind = cursor.kind
        if kind == K.BINARY_OPERATOR:
            self.binary(cursor)
        elif kind == K.UNARY_OPERATOR:
            span = self.span(cursor)
            if span:
                rel, start, end = span
                first = self.token_after(rel, start)
                if first and first[0] == start and first[2] == "!":
                    self.add(rel, start, [(first[0], first[1], "")],
                             f"'!' dropped in '{squeeze(self.text(rel, start, end))}'")
        elif kind == K.INTEGER_LITERAL:
            self.integer(cursor, ancestors)
        elif kind == K.CXX_BOOL_LITERAL_EXPR:
            span = self.span(cursor)
            if span:
                rel, start, end = span
                word = self.text(rel, start, end)
                if word in ("true", "false"):
                    flipped = "false" if word == "true" else "true"
                    self.add(rel, start, [(start, end, flipped)],
                             f"'{word}' -> '{flipped}' in '{squeeze(self.context(ancestors, rel, start, end))}'")
        elif kind == K.COMPOUND_STMT:
            self.statements(cursor)
        elif kind == K.RETURN_STMT:
            self.return_value(cursor)
        elif kind == K.CALL_EXPR:
            self.arguments(cursor)

    def context(self, ancestors, rel, start, end):
        """The text of the nearest enclosing expression or declaration larger than the place."""
        for ancestor in reversed(ancestors):
            if ancestor.kind.is_statement() and not ancestor.kind.is_expression():
                break
            span = self.span(ancestor)
            if span and span[0] == rel and span[1] <= start and end <= span[2] and (span[1], span[2]) != (start, end):
                return self.text(rel, span[1], span[2])
        return self.text(rel, start, end)

    def binary(self, cursor):
        span = self.span(cursor)
        children = list(cursor.get_children())
        if not span or len(children) != 2:
            return
        rel, start, end = span
        left, right = self.span(children[0]), self.span(children[1])
        if not left or not right:
            return
        operators = self.tokens_between(rel, left[2], right[1])
        if len(operators) != 1:
            return
        op_start, op_end, op = operators[0]
        for replacement in RELATIONAL.get(op, []):
            self.add(rel, op_start, [(op_start, op_end, replacement)],
                     f"'{op}' -> '{replacement}' in '{squeeze(self.text(rel, start, end))}'")

    def integer(self, cursor, ancestors):
        span = self.span(cursor)
        if not span:
            return
        rel, start, end = span
        spelled = self.text(rel, start, end)
        match = re.fullmatch(r"(0[xX][0-9a-fA-F']+|0[bB][01']+|[0-9']+)([uUlLzZ]*)", spelled)
        if not match:
            return
        digits, suffix = match.group(1).replace("'", ""), match.group(2)
        value = int(digits, 0) if not re.fullmatch(r"0[0-7]+", digits) else int(digits, 8)
        context = squeeze(self.context(ancestors, rel, start, end))
        for new in sorted({value + 1, value - 1, 0} - {value}):
            if new < 0:
                continue
            # A hexadecimal literal stays hexadecimal, in its own letter case.
            if digits[:2] in ("0x", "0X") and new:
                hexadecimal = f"{new:X}" if any(c in "ABCDEF" for c in digits[2:]) else f"{new:x}"
                text = f"{digits[:2]}{hexadecimal}{suffix}"
            else:
                text = f"{new}{suffix}"
            self.add(rel, start, [(start, end, text)], f"'{spelled}' -> '{text}' in '{context}'")

    def statement_end(self, rel, child):
        span = self.span(child)
        if not span:
            return None
        after = self.token_after(rel, span[2])
        end = span[2]
        if after and after[2] == ";" and child.kind not in (self.K.COMPOUND_STMT,):
            end = after[1]
        return span[1], end

    def is_call_or_assignment(self, cursor):
        K = self.K
        node = cursor
        while node.kind in (K.UNEXPOSED_EXPR, K.PAREN_EXPR):
            children = list(node.get_children())
            if len(children) != 1:
                return False
            node = children[0]
        if node.kind == K.CALL_EXPR:
            return True
        if node.kind in (K.BINARY_OPERATOR, K.COMPOUND_ASSIGNMENT_OPERATOR):
            span = self.span(node)
            kids = list(node.get_children())
            if span and len(kids) == 2:
                left, right = self.span(kids[0]), self.span(kids[1])
                if left and right:
                    ops = self.tokens_between(span[0], left[2], right[1])
                    return len(ops) == 1 and ops[0][2] in ASSIGNMENTS
        return False

    def uses_declaration_of(self, later, earlier):
        """Whether `later` names something `earlier` declares: swapped, they could not compile."""
        if earlier.kind != self.K.DECL_STMT:
            return False
        declared = {child.hash for child in earlier.get_children()}
        for node in later.walk_preorder():
            referenced = node.referenced if node.kind.is_reference() or node.kind.is_expression() else None
            if referenced is not None and referenced.hash in declared:
                return True
        return False

    def is_inert_declaration(self, statement):
        """Whether `statement` only declares locals of scalar, pointer or array-of-scalar type,
        left unset or set from literals: it reads and changes nothing else, and nothing runs when
        its locals go, so moving it past a neighbour that does not name them changes nothing.
        Such swaps are not made."""
        K, T = self.K, self.T
        if statement.kind != K.DECL_STMT:
            return False
        scalar = {T.BOOL, T.CHAR_U, T.UCHAR, T.CHAR16, T.CHAR32, T.USHORT, T.UINT, T.ULONG,
                  T.ULONGLONG, T.CHAR_S, T.SCHAR, T.WCHAR, T.SHORT, T.INT, T.LONG, T.LONGLONG,
                  T.FLOAT, T.DOUBLE, T.LONGDOUBLE, T.POINTER, T.NULLPTR, T.ENUM}
        inert = {K.INTEGER_LITERAL, K.CXX_BOOL_LITERAL_EXPR, K.CXX_NULL_PTR_LITERAL_EXPR,
                 K.FLOATING_LITERAL, K.CHARACTER_LITERAL, K.UNEXPOSED_EXPR, K.PAREN_EXPR,
                 K.TYPE_REF, K.NAMESPACE_REF}
        declarations = list(statement.get_children())
        if not declarations:
            return False
        for declaration in declarations:
            if declaration.kind != K.VAR_DECL:
                return False
            kind = declaration.type.get_canonical()
            if kind.kind == T.CONSTANTARRAY:
                kind = kind.get_array_element_type().get_canonical()
            if kind.kind not in scalar:
                return False
            for node in declaration.walk_preorder():
                if node != declaration and node.kind not in inert:
                    return False
        return True

    def statements(self, cursor):
        span = self.span(cursor)
        if not span:
            return
        rel = span[0]
        children = [c for c in cursor.get_children()]
        ranges = []
        for child in children:
            if self.span(child) is None or self.span(child)[0] != rel:
                ranges.append(None)
                continue
            ranges.append(self.statement_end(rel, child))
        for child, where in zip(children, ranges):
            if where and child.kind.is_expression() and self.is_call_or_assignment(child):
                text = self.text(rel, where[0], where[1])
                self.add(rel, where[0], [(where[0], where[1], "")], f"removed '{squeeze(text)}'")
        for (a, ra), (b, rb) in zip(zip(children, ranges), zip(children[1:], ranges[1:])):
            if not ra or not rb or self.uses_declaration_of(b, a):
                continue
            if self.is_inert_declaration(a) or self.is_inert_declaration(b):
                continue
            first, second = self.text(rel, *ra), self.text(rel, *rb)
            if first == second:
                continue
            self.add(rel, ra[0], [(ra[0], ra[1], second), (rb[0], rb[1], first)],
                     f"swapped '{squeeze(first, 40)}' and '{squeeze(second, 40)}'")

    def return_value(self, cursor):
        children = list(cursor.get_children())
        if len(children) != 1:
            return
        value = children[0]
        span = self.span(value)
        if not span:
            return
        rel, start, end = span
        text = self.text(rel, start, end)
        kind = value.type.get_canonical().kind
        T = self.ci.TypeKind
        if kind == T.BOOL:
            if text in ("true", "false"):
                return  # the literal's own flip
            replacement = f"!({text})"
        elif kind in (T.POINTER, T.NULLPTR, T.MEMBERPOINTER):
            if text in ("nullptr", "NULL", "0"):
                return
            replacement = "nullptr"
        elif kind == T.VOID or text in ("{}", "0"):
            return
        else:
            replacement = "{}"
        self.add(rel, start, [(start, end, replacement)], f"'return {squeeze(text, 50)}' -> 'return {replacement}'")

    def arguments(self, cursor):
        span = self.span(cursor)
        if not span or cursor.spelling.startswith("operator"):
            return
        rel = span[0]
        args = list(cursor.get_arguments())
        spans = [self.span(a) for a in args]
        for (a, sa), (b, sb) in zip(zip(args, spans), zip(args[1:], spans[1:])):
            if not sa or not sb or sa[0] != rel or sb[0] != rel or sa[2] > sb[1]:
                continue
            first, second = self.text(rel, sa[1], sa[2]), self.text(rel, sb[1], sb[2])
            if first == second:
                continue
            self.add(rel, sa[1], [(sa[1], sa[2], second), (sb[1], sb[2], first)],
                     f"arguments '{squeeze(first, 30)}' and '{squeeze(second, 30)}' swapped in "
                     f"'{squeeze(self.text(rel, span[1], span[2]), 50)}'")


def compile_arguments(entry):
    if "arguments" in entry:
        args = list(entry["arguments"])
    else:
        import shlex
        args = shlex.split(entry["command"])
    out = []
    skip = False
    source = os.path.basename(entry["file"])
    for arg in args[1:]:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if arg in ("-c", "-MD", "-MMD") or os.path.basename(arg) == source:
            continue
        out.append(arg)
    return out


def parse_unit(job):
    """One unit's mutants (run in a process of its own: libclang parses are independent)."""
    copy_root, entry, unit, wanted, contents = job
    cindex = CINDEX
    path = os.path.realpath(os.path.join(copy_root, unit))
    args = compile_arguments(entry)
    os.chdir(entry.get("directory", copy_root))
    index = cindex.Index.create()
    # The build's compiler may be GCC: a flag clang does not know is dropped, and only then.
    while True:
        tu = index.parse(path, args=args)
        errors = [d for d in tu.diagnostics if d.severity >= cindex.Diagnostic.Error]
        unknown = [re.match(r"unknown argument: '(.*)'$", d.spelling) for d in errors]
        unknown = [u.group(1) for u in unknown if u and u.group(1) in args]
        if not unknown:
            break
        args = [a for a in args if a not in unknown]
    if errors:
        where = errors[0].location
        place = f"{os.path.relpath(where.file.name, copy_root)}:{where.line}: " if where.file else ""
        return f"{unit}: clang cannot parse it: {place}{errors[0].spelling}", []
    finder = Finder(cindex, os.path.realpath(copy_root), wanted, contents)
    finder.walk(tu)
    return None, list(finder.mutants.values())


def find_mutants(cindex, copy_root, build_dir, wanted_units, wanted, contents, jobs):
    """Parses each unit (in the worker copy, so that every path in the database holds) and
    returns the mutants, in a stable order."""
    import concurrent.futures
    import json
    import multiprocessing
    with open(os.path.join(build_dir, "compile_commands.json"), encoding="utf-8") as file:
        database = json.load(file)
    by_file = {}
    for entry in database:
        path = os.path.realpath(os.path.join(entry.get("directory", ""), entry["file"]))
        by_file.setdefault(path, entry)
    work = []
    for unit in wanted_units:
        entry = by_file.get(os.path.realpath(os.path.join(copy_root, unit)))
        if entry is None:
            raise Failure(f"{unit} is not in the build's compile_commands.json (is it built?)")
        work.append((copy_root, entry, unit, wanted, contents))
    global CINDEX
    CINDEX = cindex  # the forked parsers find it here
    found = {}
    problems = []
    with concurrent.futures.ProcessPoolExecutor(max_workers=max(1, min(jobs, len(work))),
                                                mp_context=multiprocessing.get_context("fork")) as pool:
        for problem, mutants in pool.map(parse_unit, work):
            if problem:
                problems.append(problem)
            for mutant in mutants:
                found.setdefault(mutant.key, mutant)
    if problems:
        raise Failure("; ".join(problems))
    mutants = sorted(found.values(), key=lambda m: (m.file, m.edits))
    for number, mutant in enumerate(mutants):
        mutant.index = number
    return mutants


# --- the equivalent list ----------------------------------------------------------------------

class Entry:
    def __init__(self, file, change, source_line, reason, where):
        self.file, self.change, self.source_line, self.reason, self.where = file, change, source_line, reason, where
        self.matched = []


def read_equivalents(path):
    """Blocks of three lines: `FILE:LINE: CHANGE` as a run prints it (the line number only a hint),
    `    source: THE ORIGINAL LINE`, `    why: THE REASON`. # starts a comment line."""
    entries = []
    if not path or not os.path.exists(path):
        return entries
    with open(path, encoding="utf-8") as file:
        lines = file.read().splitlines()
    current = None
    for number, line in enumerate(lines, 1):
        where = f"{path}:{number}"
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        if not line[0].isspace():
            match = re.match(r"([^:\s]+):(\d+): (.+)$", line)
            if not match:
                raise Failure(f"{where}: an entry starts with FILE:LINE: CHANGE, not {line!r}")
            current = Entry(match.group(1), match.group(3).strip(), None, None, where)
            entries.append(current)
            continue
        field = re.match(r"\s+(source|why):\s?(.*)$", line)
        if not field or current is None:
            raise Failure(f"{where}: expected '    source: ...' or '    why: ...' under an entry, not {line!r}")
        if field.group(1) == "source":
            current.source_line = normal_line(field.group(2))
        else:
            current.reason = field.group(2).strip()
    for entry in entries:
        if entry.source_line is None or not entry.reason:
            raise Failure(f"{entry.where}: the entry needs a 'source:' line and a 'why:' reason")
    return entries


def match_equivalents(entries, mutants):
    table = {}
    for entry in entries:
        table.setdefault((entry.file, entry.change, entry.source_line), []).append(entry)
    found = {}
    for mutant in mutants:
        for entry in table.get((mutant.file, mutant.change, mutant.source_line), []):
            entry.matched.append(mutant)
            found[mutant.index] = entry
    return found


# --- narrowing ---------------------------------------------------------------------------------

def git(root, *args):
    # A diff may hold bytes that are no UTF-8 text (a changed data file); they pass through as
    # they are, and only the product's C++ lines are read.
    result = subprocess.run(["git", "-C", root, *args], capture_output=True, text=True, errors="surrogateescape")
    if result.returncode != 0:
        raise Failure(f"git {' '.join(args)} failed: {result.stderr.strip().splitlines()[-1:] or ['']}")
    return result.stdout


def changed_lines(root, base):
    """The lines changed since the point where HEAD left BASE (git merge-base BASE HEAD), the
    uncommitted changes included: what a branch changed, not what BASE did since."""
    if subprocess.run(["git", "-C", root, "rev-parse", "--verify", "--quiet", base + "^{commit}"],
                      capture_output=True).returncode != 0:
        raise Failure(f"--changed: '{base}' is not a commit of {root} (name a branch or a commit)")
    fork = git(root, "merge-base", base, "HEAD").strip()
    diff = git(root, "diff", "-U0", "--no-color", "--relative", fork, "--")
    lines = {}
    current = None
    for line in diff.splitlines():
        if line.startswith("+++ "):
            current = None if line[4:] == "/dev/null" else line[6:] if line.startswith("+++ b/") else line[4:]
        elif line.startswith("@@") and current:
            match = re.match(r"@@ -\S+ \+(\d+)(?:,(\d+))? @@", line)
            first, count = int(match.group(1)), int(match.group(2) or 1)
            # A pure deletion touches the lines on either side of it.
            span = range(first, first + count) if count else range(max(first, 1), first + 2)
            lines.setdefault(current, set()).update(span)
    # Files not yet known to git count whole.
    for path in git(root, "ls-files", "--others", "--exclude-standard").splitlines():
        lines[path] = None
    return lines


def tree_files(root):
    try:
        names = git(root, "ls-files", "--cached", "--others", "--exclude-standard").splitlines()
    except Failure:
        names = []
        for folder, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if d not in ("build", ".git")]
            names += [os.path.relpath(os.path.join(folder, f), root) for f in files]
    return sorted({n for n in names if os.path.isfile(os.path.join(root, n))})


# --- the workers -------------------------------------------------------------------------------

class Runner:
    def __init__(self, args):
        self.args = args
        self.processes = set()
        self.lock = threading.Lock()
        self.stopping = False

    def run(self, command, cwd, timeout, env=None):
        """Runs a command in a process group of its own; returns (code, output), code None on
        timeout (the whole group is killed)."""
        if self.stopping:
            raise KeyboardInterrupt
        process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   start_new_session=True, env=env)
        with self.lock:
            self.processes.add(process)
        try:
            output, _ = process.communicate(timeout=timeout)
            return process.returncode, output.decode(errors="replace")
        except subprocess.TimeoutExpired:
            self.kill(process)
            process.communicate()
            return None, ""
        finally:
            with self.lock:
                self.processes.discard(process)

    def kill(self, process):
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def kill_all(self):
        self.stopping = True
        with self.lock:
            for process in list(self.processes):
                self.kill(process)


def copy_tree(root, files, target):
    for name in files:
        destination = os.path.join(target, name)
        os.makedirs(os.path.dirname(destination), exist_ok=True)
        shutil.copy2(os.path.join(root, name), destination)


def main():
    parser = argparse.ArgumentParser(prog="mutate", description=__doc__.split("\n\n")[0])
    parser.add_argument("paths", nargs="*", help="files or folders of the product to mutate (default: all of it)")
    parser.add_argument("--changed", nargs="?", const="main", metavar="BASE",
                        help="only the lines changed since BASE (default: main), uncommitted changes included")
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 2, help="mutants at once (default: nproc)")
    parser.add_argument("--root", default=None, help="the source tree (default: the one this script is in)")
    parser.add_argument("--product", default=",".join(DEFAULT_PRODUCT),
                        help="the product's folders, comma-separated (default: %(default)s)")
    parser.add_argument("--preset", default="dev", help="the CMake preset that builds and tests (default: dev)")
    parser.add_argument("--equivalent", default=None, help="the equivalent list (default: tests/mutate/equivalent.txt)")
    parser.add_argument("--timeout", type=float, default=120,
                        help="seconds a single test may run before it counts as hung, so killed (default: 120)")
    parser.add_argument("--list", action="store_true", help="list the mutants and stop")
    parser.add_argument("--survivors-out", default=None, help="also write the survivors to this file")
    parser.add_argument("--log", default=None, help="write each mutant's verdict and what decided it to this file")
    parser.add_argument("--temp", default=None, help="the folder for the worker copies (default: $TMPDIR)")
    args = parser.parse_args()

    root = os.path.realpath(args.root or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    if not os.path.isfile(os.path.join(root, "CMakeLists.txt")):
        raise Failure(f"{root} holds no CMakeLists.txt: not a source tree (--root)")
    if args.jobs < 1:
        raise Failure(f"--jobs takes a positive number, not {args.jobs}")
    equivalent_path = args.equivalent or os.path.join(root, "tests", "mutate", "equivalent.txt")
    entries = read_equivalents(equivalent_path)
    cindex = load_clang()

    files = tree_files(root)
    product = [p.strip("/") for p in args.product.split(",") if p.strip("/")]
    sources = [f for f in files if f.endswith(SOURCE_SUFFIXES) and f.split("/")[0] in product]
    for path in args.paths:
        rel = os.path.relpath(os.path.realpath(os.path.join(os.getcwd(), path)), root)
        if rel.startswith(".."):
            raise Failure(f"{path} is outside the source tree {root}")
        if not any(f == rel or f.startswith(rel.rstrip("/") + "/") or rel == "." for f in sources):
            raise Failure(f"{path} is outside the product: no source file of {', '.join(product)} there")
    if args.paths:
        chosen = set()
        for path in args.paths:
            rel = os.path.relpath(os.path.realpath(os.path.join(os.getcwd(), path)), root)
            chosen |= {f for f in sources if f == rel or f.startswith(rel.rstrip("/") + "/") or rel == "."}
        sources = sorted(chosen)
    wanted = {f: None for f in sources}
    if args.changed is not None:
        lines = changed_lines(root, args.changed)
        wanted = {f: (None if lines[f] is None else lines[f]) for f in sources if f in lines}
    if not wanted:
        print(f"mutate: nothing to do: no product line {'changed since ' + args.changed if args.changed else 'chosen'}")
        return 0

    runner = Runner(args)
    temp = tempfile.mkdtemp(prefix="scalewash-mutate-", dir=args.temp)

    def interrupted(signum, frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, interrupted)
    try:
        return run_stage(args, root, files, wanted, entries, cindex, runner, temp)
    except KeyboardInterrupt:
        runner.kill_all()
        print("\nmutate: interrupted; the worker copies are removed", file=sys.stderr)
        return 130
    finally:
        runner.kill_all()
        shutil.rmtree(temp, ignore_errors=True)


def run_stage(args, root, files, wanted, entries, cindex, runner, temp):
    started = time.monotonic()
    build_dir_of = lambda copy: os.path.join(copy, "build", args.preset)  # noqa: E731
    env = dict(os.environ)
    ccache = shutil.which("ccache")
    if ccache:
        # Every copy compiles the same sources under another folder: one cache makes the
        # copies after the first nearly free.
        env.update(CCACHE_DIR=os.path.join(temp, "ccache"), CCACHE_BASEDIR=temp, CCACHE_NOHASHDIR="1",
                   CCACHE_COMPILERCHECK="mtime", CCACHE_MAXSIZE="5G")
    configure_extra = [f"-DCMAKE_CXX_COMPILER_LAUNCHER={ccache}"] if ccache else []

    def env_of(copy):
        # Each copy's tests get a temporary folder of their own: tests that name their scratch
        # files after the test, not the process, would otherwise meet those of another copy.
        return dict(env, TMPDIR=os.path.join(copy, ".tmp"), TMP=os.path.join(copy, ".tmp"),
                    TEMP=os.path.join(copy, ".tmp"))

    jobs = args.jobs
    copies = [os.path.join(temp, f"w{n:03d}") for n in range(jobs)]

    def prepare(copy, build_jobs):
        copy_tree(root, files, copy)
        os.makedirs(os.path.join(copy, ".tmp"))
        code, output = runner.run(["cmake", "--preset", args.preset, "-Wno-dev", *configure_extra], copy, 600,
                                  env_of(copy))
        if code != 0:
            raise Failure(f"configuring the copy failed: {last_lines(output)}")
        code, output = runner.run(["cmake", "--build", "--preset", args.preset, "-j", str(build_jobs)], copy, 3600,
                                  env_of(copy))
        if code != 0:
            raise Failure(f"the unchanged tree does not build: {last_lines(output)}")

    say(f"building the first copy in {temp}")
    prepare(copies[0], os.cpu_count() or 2)
    contents = {}
    for rel in wanted:
        with open(os.path.join(root, rel), "rb") as file:
            contents[rel] = file.read()
    units = [rel for rel in wanted if rel.endswith((".cpp", ".cc", ".cxx"))]
    # A wanted header is read through every unit of the product that includes it.
    if any(not rel.endswith((".cpp", ".cc", ".cxx")) for rel in wanted):
        units = sorted({f for f in files if f.endswith(".cpp") and f.split("/")[0] in
                        [p for p in args.product.split(",")]} | set(units))
        for unit in units:
            if unit not in contents:
                with open(os.path.join(root, unit), "rb") as file:
                    contents[unit] = file.read()
    here = os.getcwd()
    try:
        mutants = find_mutants(cindex, copies[0], build_dir_of(copies[0]), units, wanted, contents, args.jobs)
    finally:
        os.chdir(here)
    equivalents = match_equivalents(entries, mutants)
    say(f"{len(mutants)} mutants in {len(wanted)} files ({len(equivalents)} on the equivalent list)")
    if args.list:
        for mutant in mutants:
            print(mutant.describe())
        return report_stale(entries, wanted, mutants, {}, listing=True)
    if not mutants:
        print("mutate: nothing to do: no mutation point in the chosen lines")
        return report(args, [], {}, entries, wanted, started)

    jobs = min(jobs, len(mutants))
    copies = copies[:jobs]
    errors = []
    results = {}
    details = {}
    queue = list(mutants)
    queue_lock = threading.Lock()
    go = threading.Event()
    progress = Progress(len(mutants), started)

    def work(copy, ready):
        """Builds this worker's copy (the first is built already), then takes mutants until none
        is left."""
        try:
            if not ready:
                prepare(copy, 2)
            go.wait()
            while not runner.stopping:
                with queue_lock:
                    if not queue:
                        return
                    mutant = queue.pop(0)
                verdict, detail = try_mutant(args, runner, copy, mutant, env_of(copy))
                results[mutant.index] = verdict
                details[mutant.index] = detail
                progress.count("equivalent" if verdict == "survived" and mutant.index in equivalents else verdict)
        except Failure as error:
            errors.append(str(error))
            runner.kill_all()
        except KeyboardInterrupt:
            pass

    # The other copies build while the unchanged suite runs in the first: it must pass, or
    # every mutant would look killed.
    say(f"building {jobs - 1} more copies; the unchanged suite runs in the first")
    threads = [threading.Thread(target=work, args=(c, n == 0), daemon=True) for n, c in enumerate(copies)]
    for thread in threads[1:]:
        thread.start()
    code, output = runner.run(["ctest", "--preset", args.preset, "-j", str(os.cpu_count() or 2), "-LE", NOT_PRODUCT,
                               "--timeout", str(args.timeout)], copies[0], 3600, env_of(copies[0]))
    if code != 0:
        runner.kill_all()
        raise Failure(f"the unchanged tree fails its tests: {last_lines(output)}")
    say(f"the unchanged suite passes ({time.monotonic() - started:.0f} s so far)")
    threads[0].start()
    go.set()
    for thread in threads:
        thread.join()
    if errors:
        raise Failure(errors[0])
    progress.finish()
    if runner.stopping:
        raise KeyboardInterrupt
    if args.log:
        with open(args.log, "w", encoding="utf-8") as file:
            for mutant in mutants:
                file.write(f"{results[mutant.index]}\t{mutant.describe()}\t{details[mutant.index]}\n")
    return report(args, mutants, results, entries, wanted, started, equivalents)


# The tests of no product code, left out of every run: the stage's own check
# (label mutate) and ./dev's (label dev: its help, and the light runs of its
# commands, which build other presets).
NOT_PRODUCT = "^(mutate|dev)$"


def try_mutant(args, runner, copy, mutant, env):
    path = os.path.join(copy, mutant.file)
    with open(path, "rb") as file:
        original = file.read()
    try:
        with open(path, "wb") as file:
            file.write(mutant.apply(original))
        code, output = runner.run(["cmake", "--build", "--preset", args.preset, "-j", "2"], copy, 1800, env)
        if code != 0:
            error = re.search(r"error: (.*)", output)
            return "not compiled", error.group(1) if error else last_lines(output, 1)
        code, output = runner.run(["ctest", "--preset", args.preset, "-j", "2", "--stop-on-failure", "-LE", NOT_PRODUCT,
                                   "--timeout", str(args.timeout)], copy, args.timeout * 20, env)
        if code == 0:
            return "survived", ""
        if code is None:
            return "killed", "the suite ran past its limit"
        # "  12 - Name (Failed)", a parameterised test's name followed by "  # GetParam() = ...".
        failed = [f"{name} ({why})" for name, why in
                  re.findall(r"^\s*\d+ - (\S+)(?: .*)? \((\w[^)]*)\)\s*$", output, re.MULTILINE)]
        if not failed:
            # The summary may be cut short by the stop; each test's own result line remains.
            failed = [f"{name} ({why.strip()})" for name, why in
                      re.findall(r"Test +#\d+: (\S+) \.*\s*\*+([^*\n]+?)\s+\d+\.\d+ sec", output)]
        return "killed", ("by " + ", ".join(failed)) if failed else last_lines(output, 2)
    finally:
        with open(path, "wb") as file:
            file.write(original)


class Progress:
    def __init__(self, total, started):
        self.total, self.started = total, started
        self.counts = {"killed": 0, "survived": 0, "not compiled": 0, "equivalent": 0}
        self.lock = threading.Lock()
        self.tty = sys.stderr.isatty()
        self.last = 0.0

    def count(self, verdict):
        with self.lock:
            self.counts[verdict] += 1
            done = sum(self.counts.values())
            now = time.monotonic()
            if self.tty or now - self.last >= 10 or done == self.total:
                self.last = now
                line = (f"mutate: {done}/{self.total} done, {self.counts['killed']} killed, "
                        f"{self.counts['survived']} survived, {self.counts['equivalent']} equivalent, "
                        f"{self.counts['not compiled']} did not compile, "
                        f"{now - self.started:.0f} s")
                print(("\r" + line) if self.tty else line, end="" if self.tty else "\n", file=sys.stderr, flush=True)

    def finish(self):
        if self.tty:
            print(file=sys.stderr)


def report(args, mutants, results, entries, wanted, started, equivalents=None):
    equivalents = equivalents or {}
    per_file = {}
    survivors = []
    for mutant in mutants:
        verdict = results.get(mutant.index)
        if verdict == "survived" and mutant.index in equivalents:
            verdict = "equivalent"
        if verdict == "survived":
            survivors.append(mutant)
        counts = per_file.setdefault(mutant.file, {"killed": 0, "survived": 0, "not compiled": 0, "equivalent": 0})
        counts[verdict] += 1
    width = max([len(f) for f in per_file] + [4])
    print(f"{'file':<{width}}  killed  survived  not compiled  equivalent")
    totals = {"killed": 0, "survived": 0, "not compiled": 0, "equivalent": 0}
    for file in sorted(per_file):
        counts = per_file[file]
        for k in totals:
            totals[k] += counts[k]
        print(f"{file:<{width}}  {counts['killed']:>6}  {counts['survived']:>8}  {counts['not compiled']:>12}  "
              f"{counts['equivalent']:>10}")
    print(f"{'all':<{width}}  {totals['killed']:>6}  {totals['survived']:>8}  {totals['not compiled']:>12}  "
          f"{totals['equivalent']:>10}")
    for mutant in survivors:
        print(mutant.describe())
    if args.survivors_out:
        with open(args.survivors_out, "w", encoding="utf-8") as file:
            for mutant in survivors:
                file.write(f"{mutant.describe()}\n    source: {mutant.source_line}\n")
    stale = report_stale(entries, wanted, mutants, results)
    elapsed = time.monotonic() - started
    print(f"mutate: {len(mutants)} mutants: {totals['killed']} killed, {totals['survived']} survived, "
          f"{totals['not compiled']} did not compile, {totals['equivalent']} equivalent, in {elapsed:.0f} s "
          f"on {args.jobs} workers")
    return 1 if survivors or stale else 0


def report_stale(entries, wanted, mutants, results, listing=False):
    """Entries that matched nothing in the files this run made every mutant of, and entries whose
    mutant a test killed, are no longer true: each printed, and 1 when there is any."""
    stale = []
    for entry in entries:
        killed = [m for m in entry.matched if m.index in results and results[m.index] != "survived"]
        if killed:
            stale.append(f"{entry.where}: listed as equivalent, but a test kills it or it does not compile: "
                         f"{killed[0].describe()}")
        elif not entry.matched and entry.file in wanted and wanted[entry.file] is None:
            stale.append(f"{entry.where}: matches no mutant of {entry.file} (stale: remove or update it)")
    for line in stale:
        print(f"mutate: {line}")
    return 1 if stale else 0


def last_lines(output, count=3):
    lines = [line for line in output.splitlines() if line.strip()]
    return " | ".join(lines[-count:]) if lines else "(no output)"


def say(text):
    print(f"mutate: {text}", file=sys.stderr, flush=True)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as error:
        print(f"mutate: error: {error}", file=sys.stderr)
        sys.exit(2)
