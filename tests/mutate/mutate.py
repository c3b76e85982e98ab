#!/usr/bin/env python3
"""The mutation stage: changes the product one place at a time and runs, on each change, the
tests that reach its line, in copies of the tree of its own, natively and for Windows under Wine;
a change no test notices is a survivor.

The places come from clang's parser (libclang, Debian's python3-clang-14) reading each product
source with its real compile flags (the build's compile_commands.json), headers through their
own tokens, and the lines only the Windows build compiles as the MinGW-w64 compiler reads them:
relational and equality operators and their bounds, && and ||, an operand of either removed, a
dropped !, arithmetic operators, integer literals moved by one or set to 0, boolean literals
flipped, string literals emptied or changed by one character, integer types named by width read
narrower or with the other signedness, a standard conversion's sibling, call and assignment
statements removed, neighbouring statements swapped, an if's body or else removed, a catch
clause removed, returned values replaced, neighbouring arguments of one type swapped. Each mutant
is an exact edit of source offsets the parser gives. Each test's line coverage is measured once
per tree (a clang coverage build, kept in the cache folder), and each mutant runs only the tests
that reach its line.

  mutate.py [options] [PATH...]

PATHs (files or folders, relative to the source root) narrow the run; --changed [BASE] narrows it
to the lines `git diff -U0 BASE` shows (uncommitted changes included). The equivalent list names
the mutants no behaviour can tell apart, each with its reason; the run exits 1 on any survivor
not on it and on any entry of it that matched nothing or was killed, 2 on bad input.
"""
import argparse
import glob
import hashlib
import math
import os
import re
import shutil
import signal
import stat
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
    __slots__ = ("file", "line", "edits", "change", "source_line", "key", "index", "kind", "lines", "windows", "spent",
                 "uses", "same")

    def __init__(self, file, line, edits, change, source_line, kind="", lines=None):
        self.file = file  # relative to the source root
        self.line = line
        self.kind = kind  # the kind of fault, for the report's breakdown
        self.lines = lines or [line]  # every line the edits touch
        self.windows = False  # on a line only the Windows build compiles
        self.edits = sorted(edits)  # [(start, end, replacement)], offsets into the file's bytes
        self.change = change
        self.source_line = source_line
        self.key = (file, tuple(self.edits))
        self.index = 0
        self.spent = {}  # {"building" or "testing" and the platform: seconds}, for the log
        # In the initialiser of a variable that only its own unit can name: where the unit reads
        # it, [(line, how)], how "use" (a line that reads it) or "via" (a line of another such
        # variable's initialiser that reads it: that variable's uses are listed too); else None.
        self.uses = None
        self.same = ""  # on its last build, how many tests ran as its code was the unchanged build's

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
# Arithmetic on built-in operands (an overloaded operator is a call, not one of these).
ARITHMETIC = {"+": ["-"], "-": ["+"], "*": ["/"], "/": ["*"], "<<": [">>"], ">>": ["<<"],
              "+=": ["-="], "-=": ["+="], "*=": ["/="], "/=": ["*="], "<<=": [">>="], ">>=": ["<<="]}
# A standard conversion and its siblings: another width or signedness of the same reading.
CONVERSIONS = {"strtol": ["strtoul", "strtoll"], "strtoul": ["strtol", "strtoull"], "strtoll": ["strtoull", "strtol"],
               "strtoull": ["strtoll", "strtoul"], "stoi": ["stol"], "stol": ["stoi", "stoll"],
               "stoll": ["stol", "stoull"], "stoul": ["stoull", "stol"], "stoull": ["stoul", "stoll"],
               "atoi": ["atol"], "atol": ["atoi", "atoll"], "atoll": ["atol"], "strtod": ["strtof"],
               "strtof": ["strtod"]}
# An integer type read narrower, or with the other signedness.
INTEGER_TYPES = {"int64_t": ["int32_t", "uint64_t"], "int32_t": ["int16_t", "uint32_t"],
                 "int16_t": ["int8_t", "uint16_t"], "int8_t": ["uint8_t"],
                 "uint64_t": ["uint32_t", "int64_t"], "uint32_t": ["uint16_t", "int32_t"],
                 "uint16_t": ["uint8_t", "int16_t"], "uint8_t": ["int8_t"],
                 "size_t": ["uint32_t", "ptrdiff_t"], "ptrdiff_t": ["int32_t", "size_t"]}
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
        self.only_lines = None  # {relative path: lines}: mutants only there (the Windows-only lines)
        self.main = None  # the unit's own file, relative
        self.variables = []  # the variables of the unit's own file being walked: (offset, whether const)
        self.reads = {}  # per such variable (its offset): [(line, the variable whose initialiser reads it, or None)]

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

    def add(self, rel, offset, edits, change, kind):
        lines = self.wanted[rel]
        line = self.line_of(rel, offset)
        touched = sorted({l for s, e, _ in edits for l in range(self.line_of(rel, s), self.line_of(rel, max(s, e - 1)) + 1)})
        if lines is not None and not any(l in lines for l in touched):
            return
        if self.only_lines is not None and not all(l in self.only_lines.get(rel, ()) for l in touched):
            return
        mutant = Mutant(rel, line, edits, change, self.source_line(rel, offset), kind, touched)
        if self.variables and self.variables[-1][1] and rel == self.main:
            # A constant's initialiser: its value is all it gives (the variable, made its uses
            # once the unit is read).
            mutant.uses = self.variables[-1][0]
        self.mutants.setdefault(mutant.key, mutant)

    def walk(self, tu):
        # The tokens of each wanted file the unit reads, its main file and its headers alike, by
        # offset: operators, keywords and type names are found among them.
        self.unit_tokens = {}
        files = {tu.spelling}
        files |= {include.include.name for include in tu.get_includes()}
        for name in sorted(files):
            rel = self.relative(tu.get_file(name))
            if rel is None or rel in self.unit_tokens:
                continue
            file = tu.get_file(name)
            extent = self.ci.SourceRange.from_locations(self.ci.SourceLocation.from_offset(tu, file, 0),
                                                        self.ci.SourceLocation.from_offset(tu, file, len(self.contents[rel])))
            self.unit_tokens[rel] = [(t.extent.start.offset, t.extent.end.offset, t.spelling, t.kind.name)
                                     for t in tu.get_tokens(extent=extent)
                                     if t.location.file is not None and self.relative(t.location.file) == rel]
        path = os.path.realpath(tu.spelling)
        self.main = os.path.relpath(path, self.root) if path.startswith(self.root + os.sep) else None
        self.visit(tu.cursor, [])
        for mutant in self.mutants.values():
            if mutant.uses is not None:
                mutant.uses = self.uses_of(mutant.uses)

    def uses_of(self, variable, seen=()):
        """Where the unit reads the variable: [(line, "use" or "via")] (see Mutant.uses)."""
        found = []
        for line, within in self.reads.get(variable, []):
            if within is not None and within != variable and within not in seen:
                found.append((line, "via"))
                found += self.uses_of(within, seen + (variable,))
            else:
                found.append((line, "use"))
        return found

    def own_variable(self, cursor):
        """The offset of a variable declared in the unit's own file that no other unit can name
        (in an unnamed namespace, static, const at namespace scope, or local), else None."""
        L = self.ci.LinkageKind
        if cursor is None or cursor.kind != self.K.VAR_DECL or cursor.location.file is None or self.main is None:
            return None
        if os.path.realpath(cursor.location.file.name) != os.path.join(self.root, self.main):
            return None
        if cursor.linkage not in (L.INTERNAL, L.NO_LINKAGE, L.UNIQUE_EXTERNAL):
            return None
        return cursor.location.offset

    def tokens_between(self, rel, start, end):
        return [t for t in self.unit_tokens.get(rel, []) if start <= t[0] and t[1] <= end]

    def token_after(self, rel, offset):
        for token in self.unit_tokens.get(rel, []):
            if token[0] >= offset:
                return token
        return None

    def token_before(self, rel, offset):
        found = None
        for token in self.unit_tokens.get(rel, []):
            if token[1] > offset:
                break
            found = token
        return found

    def visit(self, cursor, ancestors):
        K = self.K
        kind = cursor.kind
        # Only code the product owns: skip whole subtrees that start outside the wanted files,
        # except the unit itself and namespaces, whose children may be ours.
        if kind != K.TRANSLATION_UNIT and cursor.location.file is not None and \
                self.relative(cursor.location.file) is None and kind not in (K.NAMESPACE, K.LINKAGE_SPEC):
            return
        variable = self.own_variable(cursor) if kind == K.VAR_DECL else None
        if variable is not None:
            self.variables.append((variable, cursor.type.is_const_qualified()))
        if kind == K.DECL_REF_EXPR:
            read = self.own_variable(cursor.referenced)
            if read is not None and cursor.location.file is not None and \
                    os.path.realpath(cursor.location.file.name) == os.path.join(self.root, self.main):
                within = self.variables[-1][0] if self.variables else None
                self.reads.setdefault(read, []).append((cursor.location.line, within))
            elif read is not None:
                self.reads.setdefault(read, []).append((None, None))  # read where no line of the unit says
        try:
            self.mutate(cursor, ancestors)
        except ValueError:
            pass
        ancestors.append(cursor)
        for child in cursor.get_children():
            self.visit(child, ancestors)
        ancestors.pop()
        if variable is not None:
            self.variables.pop()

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
                             f"'!' dropped in '{squeeze(self.text(rel, start, end))}'", "negation")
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
                             f"'{word}' -> '{flipped}' in '{squeeze(self.context(ancestors, rel, start, end))}'",
                             "boolean")
        elif kind == K.COMPOUND_ASSIGNMENT_OPERATOR:
            self.binary(cursor)
        elif kind == K.COMPOUND_STMT:
            self.statements(cursor)
        elif kind == K.RETURN_STMT:
            self.return_value(cursor, ancestors)
        elif kind == K.CALL_EXPR:
            self.arguments(cursor)
            self.conversion(cursor)
        elif kind == K.STRING_LITERAL:
            self.string(cursor, ancestors)
        elif kind == K.CXX_TRY_STMT:
            self.catches(cursor)
        elif kind == K.IF_STMT:
            self.if_parts(cursor)
        elif kind in (K.VAR_DECL, K.FIELD_DECL):
            span = self.span(cursor)
            if span and cursor.location.file is not None and span[0] == self.relative(cursor.location.file):
                # The declared type: the tokens before the declared name.
                self.integer_types(span[0], span[1], cursor.location.offset, "declaration")
        elif kind in (K.CXX_STATIC_CAST_EXPR, K.CSTYLE_CAST_EXPR, K.CXX_FUNCTIONAL_CAST_EXPR):
            span = self.span(cursor)
            if span:
                children = [self.span(c) for c in cursor.get_children()]
                operand = [c for c in children if c and c[0] == span[0]]
                # The cast's type: the tokens before its operand.
                if operand:
                    self.integer_types(span[0], span[1], operand[-1][1], "cast")
        elif kind == K.TEMPLATE_REF:
            self.template_arguments(cursor)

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
        if not left or not right or left[0] != rel or right[0] != rel:
            return
        operators = self.tokens_between(rel, left[2], right[1])
        if len(operators) != 1:
            return
        op_start, op_end, op = operators[0][:3]
        whole = squeeze(self.text(rel, start, end))
        for replacement in RELATIONAL.get(op, []):
            self.add(rel, op_start, [(op_start, op_end, replacement)], f"'{op}' -> '{replacement}' in '{whole}'",
                     "logical" if op in ("&&", "||") else "relational")
        for replacement in ARITHMETIC.get(op, []):
            self.add(rel, op_start, [(op_start, op_end, replacement)], f"'{op}' -> '{replacement}' in '{whole}'",
                     "arithmetic")
        if op in ("&&", "||"):
            # One operand left: the condition loses the other.
            kept_left = self.text(rel, left[1], left[2])
            kept_right = self.text(rel, right[1], right[2])
            self.add(rel, op_start, [(left[2], right[2], "")], f"'{whole}' -> '{squeeze(kept_left)}'",
                     "operand removal")
            self.add(rel, op_start, [(left[1], right[1], "")], f"'{whole}' -> '{squeeze(kept_right)}'",
                     "operand removal")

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
            self.add(rel, start, [(start, end, text)], f"'{spelled}' -> '{text}' in '{context}'", "integer")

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
                self.add(rel, where[0], [(where[0], where[1], "")], f"removed '{squeeze(text)}'", "statement removal")
        for (a, ra), (b, rb) in zip(zip(children, ranges), zip(children[1:], ranges[1:])):
            if not ra or not rb or self.uses_declaration_of(b, a):
                continue
            if self.is_inert_declaration(a) or self.is_inert_declaration(b):
                continue
            first, second = self.text(rel, *ra), self.text(rel, *rb)
            if first == second:
                continue
            self.add(rel, ra[0], [(ra[0], ra[1], second), (rb[0], rb[1], first)],
                     f"swapped '{squeeze(first, 40)}' and '{squeeze(second, 40)}'", "statement swap")

    def return_value(self, cursor, ancestors):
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
        K = self.K
        function = next((a for a in reversed(ancestors) if a.kind in (
            K.FUNCTION_DECL, K.CXX_METHOD, K.FUNCTION_TEMPLATE, K.LAMBDA_EXPR, K.CONVERSION_FUNCTION)), None)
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
            # No value-initialised stand-in where a reference is returned (it could bind to nothing)
            # or the return type is deduced (there is no type to make it of).
            if function is None or function.kind == K.LAMBDA_EXPR:
                return
            result = function.result_type.get_canonical().kind
            if result in (T.LVALUEREFERENCE, T.RVALUEREFERENCE, T.AUTO, T.INVALID) or \
                    function.result_type.spelling in ("auto", "decltype(auto)"):
                return
            replacement = "{}"
        self.add(rel, start, [(start, end, replacement)], f"'return {squeeze(text, 50)}' -> 'return {replacement}'",
                 "return value")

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
            # Only arguments of one type: two of different types swapped could never compile.
            if a.type.get_canonical().spelling != b.type.get_canonical().spelling:
                continue
            first, second = self.text(rel, sa[1], sa[2]), self.text(rel, sb[1], sb[2])
            if first == second:
                continue
            self.add(rel, sa[1], [(sa[1], sa[2], second), (sb[1], sb[2], first)],
                     f"arguments '{squeeze(first, 30)}' and '{squeeze(second, 30)}' swapped in "
                     f"'{squeeze(self.text(rel, span[1], span[2]), 50)}'", "argument swap")

    def conversion(self, cursor):
        """A standard conversion called by name becomes its sibling (strtoll and strtoull, ...)."""
        siblings = CONVERSIONS.get(cursor.spelling)
        span = self.span(cursor)
        children = list(cursor.get_children())
        if not siblings or not span or not children:
            return
        callee = self.span(children[0])
        if not callee or callee[0] != span[0]:
            return
        rel = span[0]
        names = [t for t in self.tokens_between(rel, callee[1], callee[2]) if t[2] == cursor.spelling]
        if not names:
            return
        name = names[-1]
        for sibling in siblings:
            self.add(rel, name[0], [(name[0], name[1], sibling)],
                     f"'{cursor.spelling}' -> '{sibling}' in '{squeeze(self.text(rel, span[1], span[2]), 50)}'",
                     "conversion")

    def string(self, cursor, ancestors):
        """A string literal emptied, and one character of it changed. Not in a static_assert's
        message (it changes no behaviour)."""
        if any(a.kind == self.K.STATIC_ASSERT for a in ancestors):
            return
        span = self.span(cursor)
        if not span:
            return
        rel, start, end = span
        context = squeeze(self.context(ancestors, rel, start, end), 60)
        for token_start, token_end, spelled, token_kind in self.tokens_between(rel, start, end):
            if token_kind != "LITERAL" or '"' not in spelled:
                continue
            quote = spelled.index('"')
            prefix = spelled[:quote]
            if "R" in prefix or not spelled.endswith('"') or len(spelled) - quote < 2:
                continue  # raw strings and literal suffixes are left alone
            body = spelled[quote + 1:-1]
            if not body:
                continue
            self.add(rel, token_start, [(token_start + quote + 1, token_end - 1, "")],
                     f"'{squeeze(spelled, 40)}' -> '{prefix}\"\"' in '{context}'", "string")
            # The first character that is no escape changes: a letter's case flips, a digit moves
            # by one, anything else becomes '_' (or '-' when it is '_').
            position = 0
            while position < len(body) and body[position] == "\\":
                position += 2
            if position >= len(body) or ord(body[position]) > 126:
                continue
            char = body[position]
            if char.isalpha():
                new = char.swapcase()
            elif char.isdigit():
                new = str((int(char) + 1) % 10)
            else:
                new = "-" if char == "_" else "_"
            offset = token_start + quote + 1 + position
            changed = prefix + '"' + body[:position] + new + body[position + 1:] + '"'
            self.add(rel, token_start, [(offset, offset + 1, new)],
                     f"'{squeeze(spelled, 40)}' -> '{squeeze(changed, 40)}' in '{context}'", "string")

    def catches(self, cursor):
        """A catch clause removed; the only one goes with its try, leaving the guarded block."""
        span = self.span(cursor)
        if not span:
            return
        rel = span[0]
        children = list(cursor.get_children())
        handlers = [c for c in children if c.kind == self.K.CXX_CATCH_STMT]
        first = self.token_after(rel, span[1])
        for handler in handlers:
            where = self.span(handler)
            if not where or where[0] != rel:
                continue
            text = self.text(rel, where[1], where[2])
            head = squeeze(text[:text.find("{")] if "{" in text else text, 40)
            if len(handlers) > 1:
                edits = [(where[1], where[2], "")]
            elif first and first[2] == "try":
                edits = [(first[0], first[1], ""), (where[1], where[2], "")]
            else:
                continue
            self.add(rel, where[1], edits, f"removed '{head}'", "catch removal")

    def if_parts(self, cursor):
        """An if statement's body emptied, and its else removed. A body of one call or assignment
        is left to the statement removal, which takes it out already."""
        span = self.span(cursor)
        if not span:
            return
        rel = span[0]
        children = [c for c in cursor.get_children()]
        if len(children) < 2:
            return
        spans = [self.span(c) for c in children]
        if any(c is None or c[0] != rel for c in spans):
            return
        then_index = len(children) - 1
        else_token = None
        for index in range(len(children) - 1):
            token = self.token_after(rel, self.statement_end(rel, children[index])[1])
            if token and token[2] == "else" and index >= 1:
                then_index, else_token = index, token
                break
        body = children[then_index]
        body_range = self.statement_end(rel, body)
        head = squeeze(self.text(rel, span[1], spans[then_index][1]), 50)
        statements = list(body.get_children()) if body.kind == self.K.COMPOUND_STMT else [body]
        single = len(statements) == 1 and statements[0].kind.is_expression() and \
            self.is_call_or_assignment(statements[0])
        if statements and not single:
            self.add(rel, body_range[0], [(body_range[0], body_range[1], "{}")], f"body of '{head}' removed",
                     "if body removal")
        if else_token is not None:
            end = self.statement_end(rel, children[-1])[1]
            self.add(rel, else_token[0], [(else_token[0], end, "")],
                     f"else of '{head}' removed", "else removal")

    def integer_types(self, rel, start, end, where):
        """Each integer type named by its width among the tokens in [start, end) (std::int32_t,
        std::size_t, ...) read narrower or with the other signedness. The keywords (int, long,
        unsigned) are left alone: where a width matters this code names it."""
        tokens = self.tokens_between(rel, start, end)
        for number, (token_start, token_end, spelled, token_kind) in enumerate(tokens):
            if spelled not in INTEGER_TYPES:
                continue
            before = tokens[number - 1][2] if number else ""
            if before == "::" and number >= 2 and tokens[number - 2][2] != "std":
                continue  # another namespace's name
            for replacement in INTEGER_TYPES[spelled]:
                self.add(rel, token_start, [(token_start, token_end, replacement)],
                         f"'{spelled}' -> '{replacement}' in '{squeeze(self.text(rel, start, end), 50)}'",
                         "integer type")

    def template_arguments(self, cursor):
        """The integer types named among a template's arguments (std::numeric_limits<std::int32_t>)."""
        span = self.span(cursor)
        if not span:
            return
        rel = span[0]
        opening = self.token_after(rel, span[2])
        if not opening or opening[2] != "<" or opening[0] != span[2]:
            return
        depth = 0
        for token in self.unit_tokens.get(rel, []):
            if token[0] < opening[0]:
                continue
            if token[2] == "<":
                depth += 1
            elif token[2] in (">", ">>"):
                depth -= len(token[2])
                if depth <= 0:
                    self.integer_types(rel, opening[1], token[0], "template argument")
                    return
            elif token[2] in (";", "{", "}"):
                return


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
    copy_root, entry, unit, wanted, contents, only_lines, cross = job
    cindex = CINDEX
    path = os.path.realpath(os.path.join(copy_root, unit))
    args = cross + compile_arguments(entry)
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
    finder.only_lines = only_lines
    finder.walk(tu)
    return None, list(finder.mutants.values())


def find_mutants(cindex, copy_root, build_dir, wanted_units, wanted, contents, jobs, only_lines=None, cross=None):
    """Parses each unit (in the worker copy, so that every path in the database holds) and
    returns the mutants, in a stable order. With `cross` (the runner), the units are read as the
    cross compiler of that build reads them, and only the mutants on `only_lines` are kept."""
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
        if cross is not None:
            if not only_lines or (unit not in only_lines and unit.endswith(".cpp") and
                                  all(rel.endswith(".cpp") for rel in only_lines)):
                continue
            work.append((copy_root, entry, unit, wanted, contents, only_lines, cross_parse_arguments(entry)))
        else:
            work.append((copy_root, entry, unit, wanted, contents, None, []))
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

    def run(self, command, cwd, timeout, env=None, steps=None):
        """Runs a command in a process group of its own; returns (code, output), code None on
        timeout (the whole group is killed). steps: the Steps it is one of, which may stop it."""
        if self.stopping:
            raise KeyboardInterrupt
        process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   start_new_session=True, env=env)
        with self.lock:
            self.processes.add(process)
            if steps is not None:
                steps.processes.add(process)
                if steps.stopped:
                    self.kill(process)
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
                if steps is not None:
                    steps.processes.discard(process)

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


class Steps:
    """The runner as one mutant's steps see it when several run at once: once one of them
    decides, stop() ends the others' processes (their results then count for nothing)."""

    def __init__(self, runner):
        self.runner = runner
        self.processes = set()
        self.stopped = False

    @property
    def stopping(self):
        return self.runner.stopping

    def run(self, command, cwd, timeout, env=None):
        return self.runner.run(command, cwd, timeout, env, steps=self)

    def stop(self):
        with self.runner.lock:
            self.stopped = True
            for process in list(self.processes):
                self.runner.kill(process)


# The mutants being tested now, natively and under Wine: where they are fewer than the CPUs
# (a short run, the end of a long one), each runs more of its steps at once.
TESTING = {"now": 0, "lock": threading.Lock()}


def step_width(cpus):
    """How many of a mutant's steps run at once: about 1.5 CPUs a step (most steps are one
    process; a batch is two), shared among the mutants being tested."""
    with TESTING["lock"]:
        now = max(1, TESTING["now"])
    return max(1, min(8, round(cpus / (1.5 * now))))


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
    parser.add_argument("-j", "--jobs", type=int, default=usable_cpus(),
                        help="mutants at once (default: the CPUs this process may use)")
    parser.add_argument("--root", default=None, help="the source tree (default: the one this script is in)")
    parser.add_argument("--product", default=",".join(DEFAULT_PRODUCT),
                        help="the product's folders, comma-separated (default: %(default)s)")
    parser.add_argument("--preset", default="dev", help="the CMake preset that builds and tests (default: dev)")
    parser.add_argument("--equivalent", default=None, help="the equivalent list (default: tests/mutate/equivalent.txt)")
    parser.add_argument("--timeout", type=float, default=120,
                        help="the most seconds a test may run before it counts as hung, so killed; each test's own "
                             "limit is five times its unchanged time and 5 s more, up to this (default: 120)")
    parser.add_argument("--coverage-preset", default="coverage",
                        help="the CMake preset that measures each test's coverage (default: coverage)")
    parser.add_argument("--windows-preset", default="windows",
                        help="the CMake preset of the Windows build, its tests run under Wine (default: windows)")
    parser.add_argument("--no-windows", action="store_true", help="the native suite only")
    parser.add_argument("--cache", default=None,
                        help="the folder kept between runs: the coverage build and its measurements, the compiler "
                             "cache (default: build/mutate-cache)")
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
    cleanups = []
    try:
        return run_stage(args, root, files, wanted, entries, cindex, runner, temp, cleanups)
    except KeyboardInterrupt:
        runner.kill_all()
        print("\nmutate: interrupted; the worker copies are removed", file=sys.stderr)
        return 130
    finally:
        runner.kill_all()
        for cleanup in cleanups:
            cleanup()
        shutil.rmtree(temp, ignore_errors=True)


# The tests of the tools, not of the product, left out of every run: the stage's own check
# (label mutate), ./dev's (label dev: its help, and the light runs of its commands, which
# build other presets) and the other tools' (label tools: the case runner's, which runs
# spoilt copies of the product's cases, each of which runs as a test of its own; the Wine
# prefix script's; the build rule's that puts debug information beside each Windows module,
# which the copies build without).
NOT_PRODUCT = "^(mutate|dev|tools)$"
NOT_PRODUCT_LABELS = {"mutate", "dev", "tools"}
VERDICTS = ["killed", "survived", "not reached", "not compiled", "equivalent"]
PROFDATA = "llvm-profdata-14"
LLVM_COV = "llvm-cov-14"


def usable_cpus():
    """The CPUs this process may run on (taskset, a container's CPU set), not the machine's."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        return os.cpu_count() or 2


def test_limit(baseline, name, fallback):
    """A test's own time limit: a few times its unchanged time, with room for a loaded machine."""
    seconds = baseline.get(name)
    return fallback if seconds is None else min(fallback, 5 * seconds + 5)


# --- the two platforms -------------------------------------------------------------------------

def platform_blocks(data):
    """The `#if defined(_WIN32)` blocks of a file: [(Windows lines, native lines)], each half's
    lines as a set (a block without #else has no native half; `#if !defined(_WIN32)` is read the
    other way round)."""
    text = data.decode(errors="replace")
    blocks, stack = [], []
    for number, line in enumerate(text.splitlines(), 1):
        match = re.match(r"\s*#\s*(if|ifdef|ifndef|elif|else|endif)\b(.*)", line)
        if not match:
            for state, halves in stack:
                if state:
                    halves[state].add(number)
            continue
        directive, condition = match.group(1), " ".join(match.group(2).split("//")[0].split())
        if directive in ("if", "ifdef", "ifndef"):
            if (directive == "ifdef" and condition == "_WIN32") or \
                    (directive == "if" and re.fullmatch(r"defined ?\( ?_WIN32 ?\)|defined _WIN32|_WIN32", condition)):
                state = "windows"
            elif (directive == "ifndef" and condition == "_WIN32") or \
                    (directive == "if" and re.fullmatch(r"! ?defined ?\( ?_WIN32 ?\)|! ?defined _WIN32", condition)):
                state = "native"
            else:
                state = None
            halves = {"windows": set(), "native": set()}
            stack.append([state, halves])
            if state:
                blocks.append(halves)
        elif directive == "else" and stack:
            stack[-1][0] = {"windows": "native", "native": "windows"}.get(stack[-1][0])
        elif directive == "elif" and stack:
            stack[-1][0] = None
        elif directive == "endif" and stack:
            stack.pop()
    return [(b["windows"], b["native"]) for b in blocks]


def platform_only_lines(contents, windows):
    """{file: lines only the Windows build compiles} (windows true), or only the native one."""
    found = {}
    for rel, data in contents.items():
        lines = set()
        for block in platform_blocks(data):
            lines |= block[0 if windows else 1]
        if lines:
            found[rel] = lines
    return found


def cross_parse_arguments(entry):
    """What clang's parser needs to read a unit as the MinGW-w64 compiler compiles it: the target,
    clang's own intrinsics headers, then the cross compiler's search path (its own intrinsics
    headers left out: clang cannot read them)."""
    compiler = (entry["arguments"][0] if "arguments" in entry else entry["command"].split()[0])
    result = subprocess.run([compiler, "-xc++", "-E", "-v", "/dev/null"], capture_output=True, text=True)
    search = re.search(r"#include <\.\.\.> search starts here:\n(.*?)End of search list", result.stderr, re.S)
    paths = [p.strip() for p in search.group(1).splitlines()] if search else []
    paths = [os.path.normpath(p) for p in paths if not re.search(r"/lib/gcc/[^/]+/[^/]+/include$", os.path.normpath(p))]
    resource = sorted(glob.glob("/usr/lib/llvm-14/lib/clang/*/include"))
    extra = ["--target=x86_64-w64-mingw32", "-nostdinc"]
    for path in resource[-1:] + paths:
        extra += ["-isystem", path]
    return extra


# --- per-test coverage -------------------------------------------------------------------------

def file_digests(root, files):
    """{file: digest} of the tree, but for what no test's coverage can depend on: the stage's own
    files and the prose."""
    digests = {}
    for name in files:
        if name.startswith("tests/mutate/") or name.endswith(".md"):
            continue
        with open(os.path.join(root, name), "rb") as file:
            digests[name] = hashlib.sha256(file.read()).hexdigest()
    return digests


def tree_key(root, files):
    """The tree's content, but for what no test's coverage can depend on: the stage's own files
    and the prose."""
    digest = hashlib.sha256()
    for name in files:
        if name.startswith("tests/mutate/") or name.endswith(".md"):
            continue
        digest.update(name.encode() + b"\0")
        with open(os.path.join(root, name), "rb") as file:
            digest.update(file.read())
        digest.update(b"\0")
    return digest.hexdigest()[:24]


def cached_coverage(cache, stem, root, files, product):
    """The coverage measured for this tree, from the cache: (data, None); else what may be kept of
    the one measured for the tree before: (None, (its data, the files changed since)) when the
    files changed are only units of the product (a test that reached none of them ran as it did
    then, so only the tests that did are measured again), else (None, None). Also the tree's
    key and digests."""
    import json
    digests = file_digests(root, files)
    key = tree_key(root, files)
    path = os.path.join(cache, f"{stem}-{key}.json")
    if os.path.exists(path):
        with open(path, encoding="utf-8") as file:
            return json.load(file), None, key, digests
    for old in glob.glob(os.path.join(cache, f"{stem}-*.json")):
        try:
            with open(old, encoding="utf-8") as file:
                data = json.load(file)
        except (OSError, ValueError):
            continue
        before = data.get("digests")
        if not before:
            continue
        changed = {f for f in set(before) | set(digests) if before.get(f) != digests.get(f)}
        if changed and all(f in before and f in digests and f.endswith((".cpp", ".cc", ".cxx")) and
                           f.split("/")[0] in product for f in changed):
            return None, (data, changed), key, digests
    return None, None, key, digests


def tests_to_measure(tests, kept):
    """The tests to measure: all, or, keeping the tree before's measure, those it did not measure
    and those that reached a line of a file changed since."""
    if not kept:
        return tests
    data, changed = kept
    again = set()
    for file in changed:
        for indices in data["reached"].get(file, {}).values():
            again.update(data["tests"][i] for i in indices)
    measured = set(data["tests"])
    return [(number, name) for number, name in tests if name in again or name not in measured]


def gather_coverage(measured, kept, digests, names_listed):
    """The coverage data from each measured test's {file: {line: count}} (None: not measured),
    and what is kept of the tree before's for the others."""
    names, reached, instrumented, unmeasured = [], {}, {}, []
    fresh = {name for name, _ in measured}
    results = list(measured)
    if kept:
        data, changed = kept
        old = {}
        for file, lines in data["reached"].items():
            for line, indices in lines.items():
                for i in indices:
                    old.setdefault(data["tests"][i], {}).setdefault(file, {})[int(line)] = 1
        for name in data["tests"]:
            if name not in fresh and name in names_listed:
                results.append((name, old.get(name, {})))
        unmeasured += [n for n in data.get("unmeasured", []) if n not in fresh and n in names_listed]
        for file, lines in data["instrumented"].items():
            if file not in changed:
                instrumented[file] = set(lines)
    for name, lines in results:
        if lines is None:
            unmeasured.append(name)
            continue
        index = len(names)
        names.append(name)
        for rel, counts in lines.items():
            instrumented.setdefault(rel, set()).update(counts)
            for line, count in counts.items():
                if count:
                    reached.setdefault(rel, {}).setdefault(line, []).append(index)
    return {"tests": names, "reached": {f: {str(l): t for l, t in ls.items()} for f, ls in reached.items()},
            "instrumented": {f: sorted(ls) for f, ls in instrumented.items()}, "unmeasured": unmeasured,
            "digests": digests}


def previous_seconds(cache, stem):
    """How long each test took to measure in the last measure kept in the cache ({} if none)."""
    import json
    for old in glob.glob(os.path.join(cache, f"{stem}-*.json")):
        try:
            with open(old, encoding="utf-8") as file:
                return json.load(file).get("seconds", {})
        except (OSError, ValueError):
            continue
    return {}


def measure_each(one, tests, kept, digests, jobs, profiles, runner, serial=(), seconds=None):
    """Measures each test not kept from the cache with one(test) on jobs threads (those named in
    serial after the others, one at a time, as ctest runs them), removes the profiles' folder
    however that ends, and gathers the measures with those kept. The tests go longest first, by
    seconds (how long each took to measure last time; one not measured then counts as longest),
    so that no long test starts last."""
    import concurrent.futures

    seconds = seconds or {}
    took = {}

    def timed(test):
        began = time.monotonic()
        try:
            return one(test)
        finally:
            took[test[1]] = round(time.monotonic() - began, 2)

    todo = sorted(tests_to_measure(tests, kept), key=lambda test: -seconds.get(test[1], math.inf))
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            measured = list(pool.map(timed, [test for test in todo if test[1] not in serial]))
        measured += [timed(test) for test in todo if test[1] in serial and not runner.stopping]
    finally:
        shutil.rmtree(profiles, ignore_errors=True)
    if runner.stopping:
        raise KeyboardInterrupt
    data = gather_coverage(measured, kept, digests, {name for _, name in tests})
    data["seconds"] = {name: took.get(name, seconds.get(name)) for _, name in tests
                       if name in took or name in seconds}
    return measured, data


def store_coverage(cache, stem, key, data):
    import json
    path = os.path.join(cache, f"{stem}-{key}.json")
    for old in glob.glob(os.path.join(cache, f"{stem}-*.json")):
        os.remove(old)
    with open(path + ".part", "w", encoding="utf-8") as file:
        json.dump(data, file)
    os.replace(path + ".part", path)
    return path


# Kept among a test's labels: its RUN_SERIAL property (no other test may run beside it).
SERIAL = "RUN_SERIAL property"


def list_tests(runner, build_dir, env):
    """[(number, name, labels, program)] of a build's CTest tests (labels holding SERIAL for a test
    that runs alone); program is, for a GoogleTest case
    that ctest runs as `[LAUNCHER] PROGRAM --gtest_filter=CASE --gtest_also_run_disabled_tests` and
    nothing else decides (no environment, no expected output of its own), (launcher, program,
    working folder, case), else None."""
    import json
    code, output = runner.run(["ctest", "--test-dir", build_dir, "-N", "--show-only=json-v1"], build_dir, 900, env)
    if code != 0:
        raise Failure(f"ctest cannot list the tests of {build_dir}: {last_lines(output)}")
    data = json.loads(output[output.index("{"):])
    tests = []
    for number, test in enumerate(data.get("tests", []), 1):
        labels = set()
        props = {}
        for prop in test.get("properties", []):
            props[prop.get("name")] = prop.get("value")
            if prop.get("name") == "LABELS":
                labels |= set(prop.get("value", []))
            if prop.get("name") == "RUN_SERIAL" and prop.get("value"):
                labels.add(SERIAL)
        tests.append((number, test["name"], labels, gtest_program(test.get("command") or [], props)))
    return tests


def product_tests(runner, build_dir, env):
    """The tests of the product in a build, [(number, name)], and the names of those that must run
    alone (the console session looks into the Wine prefix's temporary folder): a coverage measure
    takes those after the others, one at a time."""
    listed = [(n, name, labels) for n, name, labels, _ in list_tests(runner, build_dir, env)
              if not labels & NOT_PRODUCT_LABELS]
    return [(n, name) for n, name, _ in listed], {name for _, name, labels in listed if SERIAL in labels}


# The properties a GoogleTest case's ctest test may have and still run among others in one process:
# its skip marker is GoogleTest's own output, which the process prints per case as well.
GTEST_PROPERTIES = {"WORKING_DIRECTORY", "SKIP_REGULAR_EXPRESSION", "LABELS", "TIMEOUT", "ENVIRONMENT"}


def gtest_program(command, props):
    if set(props) - GTEST_PROPERTIES or props.get("SKIP_REGULAR_EXPRESSION") not in (None, [r"\[  SKIPPED \]"]):
        return None
    if len(command) not in (3, 4) or command[-1] != "--gtest_also_run_disabled_tests" or \
            not command[-2].startswith("--gtest_filter="):
        return None
    case = command[-2][len("--gtest_filter="):]
    if not re.fullmatch(r"[A-Za-z_][\w/]*\.[\w/]+", case):
        return None
    launcher = command[0] if len(command) == 4 else None
    environment = tuple(sorted(props.get("ENVIRONMENT") or []))
    if not all("=" in item for item in environment):
        return None
    return launcher, command[-3], props.get("WORKING_DIRECTORY"), environment, case


class Coverage:
    """Which tests reach which line, measured once per tree (a coverage build, each test on its
    own): `reached[file][line]` the tests whose run counted the line, `instrumented[file]` the lines
    that have counters at all (a line with none, such as a constant's initialiser, is decided
    where the constant is read, or by the whole suite: see select)."""

    def __init__(self, data):
        self.tests = data["tests"]
        self.reached = {f: {int(l): set(t) for l, t in lines.items()} for f, lines in data["reached"].items()}
        self.instrumented = {f: set(lines) for f, lines in data["instrumented"].items()}
        # The tests that ran no line of the product: checks of its sources (a compile check) or
        # of its files, which may read a constant without running it.
        running = set().union(*(t for lines in self.reached.values() for t in lines.values()))
        self.not_running = [i for i in range(len(self.tests)) if i not in running]

    def source_checks(self, names):
        """Of names, the tests that may tell a mutant apart without running the product's code:
        those that ran none of it, and those not measured."""
        measured = set(self.tests)
        return {n for n in names if n not in measured} | {self.tests[i] for i in self.not_running}

    def select(self, file, lines, uses=None):
        """('tests', names) for the tests reaching any of the lines, ('not reached', None) when no
        test reaches them. A line without counters (a constant's initialiser) is read where the
        constant is: with its uses known (see Mutant.uses), ('uses', names) for the tests reaching
        those lines and the tests that run no product code; else, or where a use has no counters,
        ('all', None)."""
        counted = [l for l in lines if l in self.instrumented.get(file, ())]
        chosen = set()
        how = "tests" if counted else "uses"
        if not counted:
            if uses is None:
                return "all", None
            for line, read in uses:
                if line in self.instrumented.get(file, ()):
                    counted.append(line)
                elif read != "via":
                    return "all", None
            chosen.update(self.not_running)
        for line in counted:
            chosen |= self.reached.get(file, {}).get(line, set())
        if not chosen:
            return "not reached", None
        return how, [self.tests[i] for i in sorted(chosen)]


class WidenedCoverage(Coverage):
    """The coverage of the tree before a change of product units, while the tests that reached
    them are measured again (see cached_coverage). The tests that reached none of them keep what
    they reached, so a line is reached now only by tests that reached it before or that are
    measured again: this selects both ('widened'). A line of a changed unit gets every test that
    reached a changed unit before (and, for a constant's initialiser, those that run no product
    code). A survivor is tried, once the new measure is known, on any test it selects beyond
    these (a line that no build gives counters falls back to the whole suite there)."""

    def __init__(self, data, changed):
        super().__init__(data)
        self.changed = set(changed)
        self.index = {name: i for i, name in enumerate(self.tests)}
        self.again = set()
        for file in self.changed:
            for indices in self.reached.get(file, {}).values():
                self.again |= indices

    def select(self, file, lines, uses=None):
        if file in self.changed:
            chosen = self.again | (set(self.not_running) if uses is not None else set())
        else:
            how, names = super().select(file, lines, uses)
            if how == "all" or not self.again:
                return how, names
            chosen = self.again | {self.index[n] for n in names or []}
        if not chosen:
            return "not reached", None
        return "widened", [self.tests[i] for i in sorted(chosen)]


def from_cache(cache, stem, root, files, product, what):
    data, kept, key, digests = cached_coverage(cache, stem, root, files, product)
    if data is not None:
        say(f"{what} of this tree from the cache ({os.path.join(cache, f'{stem}-{key}.json')})")
        if "digests" not in data:
            data["digests"] = digests
            store_coverage(cache, stem, key, data)
    elif kept:
        say(f"{what}: only the tests that reached {', '.join(sorted(kept[1]))} are measured again")
    return data, kept, key, digests


def measure_coverage(args, root, files, product, runner, jobs, env, state=None):
    """Each native test's line coverage (see Coverage); state["whole"] is set when every test is to
    be measured (not from the cache, nor only in part)."""
    cache = os.path.realpath(args.cache or os.path.join(root, "build", "mutate-cache"))
    os.makedirs(cache, exist_ok=True)
    data, kept, key, digests = from_cache(cache, "coverage", root, files, product, "per-test coverage")
    if state is not None:
        state["whole"] = data is None and not kept
    if data is not None:
        return Coverage(data)
    started = time.monotonic()
    for tool in (PROFDATA, LLVM_COV):
        if shutil.which(tool) is None:
            raise Failure(f"{tool} is missing: apt-get install llvm-14")
    build = os.path.join(cache, args.coverage_preset)
    say(f"measuring each test's coverage in {build}")
    code, output = runner.run(["cmake", "--preset", args.coverage_preset, "-B", build, "-Wno-dev"], root, 900, env)
    if code != 0:
        raise Failure(f"configuring the coverage build failed: {last_lines(output)}")
    code, output = runner.run(["cmake", "--build", build, "-j", str(jobs)], root, 3600, env)
    if code != 0:
        raise Failure(f"the coverage build failed: {last_lines(output)}")
    tests, serial = product_tests(runner, build, env)
    objects = []
    for folder, dirs, names in os.walk(build):
        dirs[:] = sorted(d for d in dirs if d not in ("CMakeFiles", "_deps", "Testing") and not d.startswith("profiles-"))
        for name in sorted(names):
            candidate = os.path.join(folder, name)
            # Only regular files: a test may leave a FIFO in the build, and opening one blocks.
            if not stat.S_ISREG(os.lstat(candidate).st_mode):
                continue
            with open(candidate, "rb") as file:
                if file.read(4) == b"\x7fELF" and (os.access(candidate, os.X_OK) or ".so" in name):
                    objects.append(candidate)
    if not objects:
        raise Failure(f"the coverage build made no program in {build}")
    profiles = tempfile.mkdtemp(prefix="profiles-", dir=cache)
    sources = [os.path.join(root, folder) for folder in product]

    def one(item):
        number, name = item
        folder = os.path.join(profiles, str(number))
        os.makedirs(folder)
        runner.run(["ctest", "--test-dir", build, "-I", f"0,0,0,{number}", "--timeout", str(args.timeout)], build,
                   args.timeout + 60, dict(env, LLVM_PROFILE_FILE=os.path.join(folder, "%p-%m.profraw")))
        raw = sorted(glob.glob(os.path.join(folder, "*.profraw")))
        if not raw:
            return name, {}
        merged = os.path.join(folder, "merged.profdata")
        code, output = runner.run([PROFDATA, "merge", "-sparse", "-o", merged, *raw], folder, 600)
        if code != 0:
            return name, {}
        command = [LLVM_COV, "export", "-format=lcov", "-skip-functions", f"-instr-profile={merged}", objects[0]]
        for obj in objects[1:]:
            command += ["-object", obj]
        code, output = runner.run(command + sources, folder, 600)
        shutil.rmtree(folder, ignore_errors=True)
        lines = {}
        current = None
        for line in output.splitlines():
            if line.startswith("SF:"):
                rel = os.path.relpath(os.path.realpath(line[3:]), root)
                current = lines.setdefault(rel, {})
            elif line.startswith("DA:") and current is not None:
                number_text, count = line[3:].split(",")[:2]
                current[int(number_text)] = current.get(int(number_text), 0) + int(count)
        return name, lines

    measured, data = measure_each(one, tests, kept, digests, jobs, profiles, runner, serial,
                                  previous_seconds(cache, "coverage"))
    store_coverage(cache, "coverage", key, data)
    say(f"each test's coverage measured ({len(measured)} of {len(tests)} tests, {time.monotonic() - started:.0f} s)")
    return Coverage(data)


GCOV = "x86_64-w64-mingw32-gcov"


def measure_windows_coverage(args, root, files, product, runner, jobs, env, preset, state=None):
    """Each Windows test's line coverage, measured under Wine in a build of the Windows preset
    with gcc's --coverage and no optimisation (so that each line's count is its own), kept in the
    cache by the tree's content as the native one is. Each test writes its counts into a folder
    of its own (GCOV_PREFIX); gcov reads them beside the build's notes. A test that fails in this
    build is not measured: it runs on every Windows mutant. Once the cache is read, state["read"] is
    set, with state["cached"] when the coverage comes from it, or state["kept"] (see
    cached_coverage) when only a part is measured again."""
    import json
    cache = os.path.realpath(args.cache or os.path.join(root, "build", "mutate-cache"))
    os.makedirs(cache, exist_ok=True)
    data, kept, key, digests = from_cache(cache, "windows-coverage", root, files, product,
                                          "per-test coverage under Wine")
    if state is not None:
        state.update({"kept": kept} if kept else {"cached": True} if data is not None else {})
        state["read"].set()
    if data is not None:
        return Coverage(data)
    started = time.monotonic()
    if shutil.which(GCOV) is None:
        raise Failure(f"{GCOV} is missing: apt-get install g++-mingw-w64-x86-64-posix")
    build = os.path.join(cache, "windows-coverage")
    say(f"measuring each Windows test's coverage under Wine in {build}")
    flags = dict(env, CXXFLAGS="--coverage", LDFLAGS="--coverage")
    code, output = runner.run(["cmake", "--preset", preset, "-B", build, "-Wno-dev", "-DSCALEWASH_WERROR=OFF",
                               # gcov reads its own notes, not debug information.
                               *(f"-DCMAKE_CXX_FLAGS_{config}={value}" for config, value in
                                 [("DEBUG", "-O0"), ("RELWITHDEBINFO", "-O0 -DNDEBUG"),
                                  ("RELEASE", "-O0 -DNDEBUG"), ("MINSIZEREL", "-O0 -DNDEBUG")]),
                               *([f"-DCMAKE_CXX_COMPILER_LAUNCHER={shutil.which('ccache')}"]
                                 if shutil.which("ccache") else [])], root, 900, flags)
    if code != 0:
        raise Failure(f"configuring the Windows coverage build failed: {last_lines(output)}")
    # A test module linked without the C runtime cannot take gcc's counters: it fails to link,
    # and the tests that need it fail below, so they are not measured.
    runner.run(["cmake", "--build", build, "-j", str(jobs), "--", "-k", "0"], root, 3600, flags)
    tests, serial = product_tests(runner, build, env)
    profiles = tempfile.mkdtemp(prefix="profiles-", dir=cache)
    sources = [os.path.join(root, folder) + os.sep for folder in product]
    # Only the objects whose notes name a source of the product can count one of its lines.
    ours = set()
    for where, dirs, names in os.walk(build):
        for name in names:
            if name.endswith(".gcno"):
                with open(os.path.join(where, name), "rb") as file:
                    notes = file.read()
                if any(source.encode() in notes for source in sources):
                    ours.add(os.path.relpath(os.path.join(where, name[:-5]), build))

    def one(item):
        number, name = item
        folder = os.path.join(profiles, str(number))
        os.makedirs(folder)
        code, _ = runner.run(["ctest", "--test-dir", build, "-I", f"0,0,0,{number}", "--timeout", str(args.timeout)],
                             build, args.timeout + 60, dict(env, GCOV_PREFIX=folder, GCOV_PREFIX_STRIP="0"))
        counts = []
        for where, dirs, names in os.walk(folder):
            for count in names:
                if count.endswith(".gcda"):
                    relative = os.path.relpath(os.path.join(where, count[:-5]), folder + build)
                    if relative in ours:
                        counts.append(os.path.join(where, count))
                        os.symlink(os.path.join(build, relative + ".gcno"), os.path.join(where, count[:-5] + ".gcno"))
        if code != 0:
            shutil.rmtree(folder, ignore_errors=True)
            return name, None
        if not counts:
            shutil.rmtree(folder, ignore_errors=True)
            # It ran none of the product's code (a check of the sources or of the build's files,
            # a test skipped on Windows), as the native measure counts such a test.
            return name, {}
        code, output = runner.run([GCOV, "--json-format", "--stdout", *counts], folder, 600)
        shutil.rmtree(folder, ignore_errors=True)
        if code != 0:
            return name, None
        lines = {}
        for record in output.splitlines():
            if not record.startswith("{"):
                continue
            for source in json.loads(record).get("files", []):
                file = os.path.realpath(source["file"])
                if not any(file.startswith(s) for s in sources):
                    continue
                counted = lines.setdefault(os.path.relpath(file, root), {})
                for line in source.get("lines", []):
                    counted[line["line_number"]] = counted.get(line["line_number"], 0) + line["count"]
        return name, lines

    measured, data = measure_each(one, tests, kept, digests, jobs, profiles, runner, serial,
                                  previous_seconds(cache, "windows-coverage"))
    store_coverage(cache, "windows-coverage", key, data)
    unmeasured = data["unmeasured"]
    say(f"each Windows test's coverage measured ({len(measured)} of {len(tests)} tests, {len(unmeasured)} not "
        f"measured: {', '.join(unmeasured[:4])}{' ...' if len(unmeasured) > 4 else ''}; "
        f"{time.monotonic() - started:.0f} s)")
    return Coverage(data)


# --- running the stage -------------------------------------------------------------------------

class Suite:
    """One build's tests: their numbers, their unchanged times, per line the tests that killed its
    mutants (tried first on the next), and how often each test ran on a mutant and killed it."""

    def __init__(self, tests, root=None):
        product = [test for test in tests if not test[2] & NOT_PRODUCT_LABELS]
        self.number = {name: number for number, name, _, _ in product}
        self.names = [name for _, name, _, _ in product]
        self.root = root  # the copy the tests were listed in: their programs' paths start there
        self.programs = {name: program for _, name, _, program in product if program}
        self.shared = set()  # the programs whose cases all passed in one process on the unchanged tree
        self.together_time = {}  # and how long that took, a program
        self.baseline = {}
        self.killers = {}  # per line, the tests that killed a mutant there, the latest last
        self.source_checks = set()  # the tests that run no product code, or whose coverage is not known
        self.file_killers = {}  # per file, the tests that killed a mutant there, the latest last
        self.runs = {}  # per test, the mutants it ran on
        self.kills = {}  # and those it killed
        self.lock = threading.Lock()

    def program_of(self, name):
        """The program a GoogleTest case runs in, when its cases may share one process, else None."""
        program = self.programs.get(name)
        key = program and program[:4]
        return key if key in self.shared else None

    def in_copy(self, path, copy):
        if path and self.root and (path == self.root or path.startswith(self.root + os.sep)):
            return copy + path[len(self.root):]
        return path

    def in_copy_text(self, text, copy):
        """A value naming the listed copy's folders (as Linux or, through Wine's Z: drive, as
        Windows names them), naming this copy's instead."""
        if not self.root:
            return text
        text = text.replace(self.root + os.sep, copy + os.sep)
        return text.replace("Z:" + self.root.replace("/", "\\") + "\\", "Z:" + copy.replace("/", "\\") + "\\")

    def killed(self, place, name):
        """Notes that the test name killed a mutant at place (file, line)."""
        with self.lock:
            self.kills[name] = self.kills.get(name, 0) + 1
            for recent in (self.killers.setdefault(place, []), self.file_killers.setdefault(place[0], [])):
                if name in recent:
                    recent.remove(name)
                recent.append(name)

    def ran(self, names):
        """Notes that the tests names ran on a mutant."""
        with self.lock:
            for name in names:
                self.runs[name] = self.runs.get(name, 0) + 1

    def kill_rate(self, names):
        """The chance, as this run has seen it so far, that one of the tests names kills a mutant
        it runs on (a test not seen yet counts as one that killed a tenth of one)."""
        with self.lock:
            missed = 1.0
            for name in names:
                missed *= 1 - (self.kills.get(name, 0) + 0.1) / (self.runs.get(name, 0) + 1)
        return 1 - missed

    def first(self, names, place):
        """The tests of names to try before the others, three at most: the line's killers, the
        latest first, then the latest other killers in its file (a fault on a line is most often
        found by what found the faults on it and beside it)."""
        with self.lock:
            killers = self.killers.get(place, [])[::-1] + self.file_killers.get(place[0], [])[::-1]
        first = []
        for name in killers:
            if name in names and name not in first and len(first) < 3:
                first.append(name)
        return first

    def ordered(self, names):
        """The tests to run, once each, the quickest first."""
        names = [n for n in dict.fromkeys(names) if n in self.number]
        names.sort(key=lambda n: self.baseline.get(n, 1e9))
        return names


def find_shared(args, runner, copy, suite, env, jobs, names=None):
    """The programs whose cases (those named, else all) pass in one process on the unchanged tree:
    only theirs run together on a mutant (a program whose cases need a process each keeps to
    ctest)."""
    import concurrent.futures
    groups = {}
    for name in (suite.names if names is None else names):
        if name in suite.programs:
            groups.setdefault(suite.programs[name][:4], []).append(name)
    suite.shared = set(groups)
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        passed = dict(zip(groups, pool.map(
            lambda key: run_together(args, runner, copy, suite, key, groups[key], env, record=True)[0], groups)))
    suite.shared = {key for key, ok in passed.items() if ok}
    return len(suite.shared), len(groups)


def run_together(args, runner, copy, suite, key, names, env, record=False):
    """Runs GoogleTest cases of one program in one process (under Wine, one start of Wine for them
    all; the first failure ends it): (True, None) when every one of them passed or was skipped;
    on anything else (a failure, a crash, a hang) (False, the test whose case failed or was
    running, when known), and the cases then run each as ctest runs it, to decide."""
    launcher, program, folder, environment = key
    cases = [suite.programs[name][4] for name in names]
    env = dict(env, **{name: suite.in_copy_text(value, copy) for name, value in
                       (item.split("=", 1) for item in environment)})
    command = ([suite.in_copy(launcher, copy)] if launcher else []) + \
        [suite.in_copy(program, copy), "--gtest_filter=" + ":".join(cases), "--gtest_also_run_disabled_tests",
         "--gtest_fail_fast"]
    # The cases' own times in the unchanged suite include a start of the program each: together
    # they take less than their sum, and no longer than all the program's cases took together on
    # the unchanged tree.
    limit = min(args.timeout * len(names), 5 * sum(suite.baseline.get(n, args.timeout) for n in names) + 10)
    if key in suite.together_time:
        limit = min(limit, 5 * suite.together_time[key] + 10)
    began = time.monotonic()
    code, output = runner.run(command, suite.in_copy(folder, copy) or copy, limit, env)
    if record:
        suite.together_time[key] = time.monotonic() - began
    passed = set(re.findall(r"^\[ +(?:OK|SKIPPED) \] (\S+)", output, re.MULTILINE))
    if code == 0 and all(case in passed for case in cases):
        return True, None
    # The case that failed, or the one that was running when the process ended.
    started = re.findall(r"^\[ RUN +\] (\S+)", output, re.MULTILINE)
    failed = [case for case in started if case not in passed]
    return False, next((name for name, case in zip(names, cases) if failed and case == failed[0]), None)


def baseline_times(output):
    """{test: seconds} from a CTest run's result lines."""
    return {name: float(seconds) for name, seconds in
            re.findall(r"Test +#\d+: (\S+) \.*\s*Passed\s+([\d.]+) sec", output)}


def failed_tests(output):
    # "  12 - Name (Failed)", a parameterised test's name followed by "  # GetParam() = ...".
    failed = [f"{name} ({why})" for name, why in
              re.findall(r"^\s*\d+ - (\S+)(?: .*)? \((\w[^)]*)\)\s*$", output, re.MULTILINE)]
    if not failed:
        # The summary may be cut short by the stop; each test's own result line remains.
        failed = [f"{name} ({why.strip()})" for name, why in
                  re.findall(r"Test +#\d+: (\S+) \.*\s*\*+([^*\n]+?)\s+\d+\.\d+ sec", output)]
    return failed


class Stats:
    def __init__(self):
        self.lock = threading.Lock()
        self.seconds = {"building": 0.0, "testing": 0.0, "building (windows)": 0.0, "testing (windows)": 0.0}

    def add(self, what, seconds, mutant=None):
        with self.lock:
            self.seconds[what] += seconds
            if mutant is not None:
                mutant.spent[what] = mutant.spent.get(what, 0.0) + seconds


def run_stage(args, root, files, wanted, entries, cindex, runner, temp, cleanups):
    started = time.monotonic()
    product = [p.strip("/") for p in args.product.split(",") if p.strip("/")]
    load_at_start = os.getloadavg()
    cpus = usable_cpus()
    build_dir_of = lambda copy, preset: os.path.join(copy, "build", preset)  # noqa: E731
    cache = os.path.realpath(args.cache or os.path.join(root, "build", "mutate-cache"))
    env = dict(os.environ)
    ccache = shutil.which("ccache")
    if ccache:
        # Every copy compiles the same sources under another folder: one cache, kept between runs,
        # makes the copies after the first, and the next run's, nearly free.
        env.update(CCACHE_DIR=os.path.join(cache, "ccache"), CCACHE_BASEDIR=temp, CCACHE_NOHASHDIR="1",
                   CCACHE_COMPILERCHECK="mtime", CCACHE_MAXSIZE="5G")
    # Warnings are no verdict: the copies build with them left as warnings. They build without
    # debug information (see without-debug-info), which no test that runs on a mutant reads.
    launcher = [os.path.join(os.path.dirname(os.path.abspath(__file__)), "without-debug-info")] + \
        ([ccache] if ccache else [])
    configure_extra = ["-DSCALEWASH_WERROR=OFF", "-DCMAKE_CXX_COMPILER_LAUNCHER=" + ";".join(launcher)]

    def env_of(copy):
        # Each copy's tests get a temporary folder of their own: tests that name their scratch
        # files after the test, not the process, would otherwise meet those of another copy.
        return dict(env, TMPDIR=os.path.join(copy, ".tmp"), TMP=os.path.join(copy, ".tmp"),
                    TEMP=os.path.join(copy, ".tmp"))

    windows_preset = args.windows_preset if windows_enabled(args, root) else None
    jobs = args.jobs
    copies = [os.path.join(temp, f"w{n:03d}") for n in range(jobs)]
    windows_copies = [os.path.join(temp, f"windows{n:03d}") for n in range(max(1, jobs // 2))] if windows_preset else []
    stats = Stats()

    def prepare(copy, preset, build_jobs, build=True):
        if not os.path.exists(copy):
            copy_tree(root, files, copy)
            os.makedirs(os.path.join(copy, ".tmp"))
            code, output = runner.run(["cmake", "--preset", preset, "-Wno-dev", *configure_extra], copy, 600,
                                      env_of(copy))
            if code != 0:
                raise Failure(f"configuring the copy ({preset}) failed: {last_lines(output)}")
        if build:
            code, output = runner.run(["cmake", "--build", "--preset", preset, "-j", str(build_jobs)], copy, 3600,
                                      env_of(copy))
            if code != 0:
                raise Failure(f"the unchanged tree does not build ({preset}): {last_lines(output)}")
            remember_code(runner, build_dir_of(copy, preset))

    # Each test's coverage is measured (or read from the cache) while the copies build.
    measured = {}

    def measure():
        try:
            measured["coverage"] = measure_coverage(args, root, files, product, runner, cpus, env, measured)
        except Failure as error:
            measured["error"] = str(error)
            runner.kill_all()
        except KeyboardInterrupt:
            pass

    say(f"building the first copy in {temp}")
    measuring = threading.Thread(target=measure, daemon=True)
    if not args.list:
        measuring.start()
    try:
        prepare(copies[0], args.preset, cpus)
    except Failure:
        # The measurement's failure stops this build too: it is the cause.
        if measuring.is_alive() or "error" in measured:
            runner.kill_all()
            measuring.join()
        if "error" in measured:
            raise Failure(measured["error"]) from None
        raise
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
        mutants = find_mutants(cindex, copies[0], build_dir_of(copies[0], args.preset), units, wanted, contents,
                               cpus)
        windows_lines = {rel: lines for rel, lines in platform_only_lines(contents, windows=True).items()
                         if rel in wanted}
        if windows_preset and windows_lines:
            # The lines only the Windows build compiles, read as that build's compiler reads them.
            prepare(windows_copies[0], windows_preset, cpus, build=False)
            windows_units = [u for u in units if u in windows_lines or any(
                not r.endswith(".cpp") for r in windows_lines)]
            found = find_mutants(cindex, windows_copies[0], build_dir_of(windows_copies[0], windows_preset),
                                 windows_units, wanted, contents, cpus, only_lines=windows_lines, cross=runner)
            for mutant in found:
                mutant.windows = True
            mutants = sorted(mutants + found, key=lambda m: (m.file, m.edits))
            for number, mutant in enumerate(mutants):
                mutant.index = number
    finally:
        os.chdir(here)
    native_lines = platform_only_lines(contents, windows=False)

    def windows_compiles(mutant):
        """Whether the Windows build compiles the mutant's lines too (none is native-only)."""
        return not all(line in native_lines.get(mutant.file, ()) for line in mutant.lines)

    equivalents = match_equivalents(entries, mutants)
    say(f"{len(mutants)} mutants in {len(wanted)} files ({sum(m.windows for m in mutants)} on lines only the "
        f"Windows build compiles; {len(equivalents)} on the equivalent list)")
    if args.list:
        for mutant in mutants:
            print(f"{mutant.describe()}  [{mutant.kind}{', windows' if mutant.windows else ''}]")
        return report_stale(entries, wanted, mutants, {}, listing=True)
    if not mutants:
        print("mutate: nothing to do: no mutation point in the chosen lines")
        return report(args, [], {}, entries, wanted, started, stats, cpus, load_at_start)

    jobs = max(1, min(jobs, len(mutants)))
    copies = copies[:jobs]
    windows_candidates = [m for m in mutants if m.windows or windows_compiles(m)]
    windows_copies = windows_copies[:max(1, len(windows_candidates))]
    errors = []
    results = {}
    details = {}
    queue = []
    windows_queue = []
    queue_lock = threading.Condition()
    go = threading.Event()
    native_done = threading.Event()
    progress = Progress(len(mutants), started)
    native = Suite([])
    windows = Suite([])
    windows_state = {"started": False, "ready": threading.Event(), "pending": set()}
    prefix_tool = os.path.join(root, "cmake", "wine-prefix")
    prefixes = []
    cleanups.append(lambda: [subprocess.run([prefix_tool, "remove", prefix], capture_output=True, env=env)
                             for prefix in list(prefixes)])

    def new_prefix():
        """A Wine prefix of this run's own, for one Windows copy (or the coverage measure), with one
        Wine server kept for it until it is removed: a test that looks into the prefix's temporary
        folder (the console session) then meets only its own copy's runs, never another copy's."""
        code, output = runner.run([prefix_tool, "make"], root, 600, env)
        if code != 0 or not output.strip():
            raise Failure(f"cmake/wine-prefix could not make a Wine prefix: {last_lines(output)}")
        prefix = output.strip().splitlines()[-1]
        with queue_lock:
            prefixes.append(prefix)
        # Its Wine server stays for the whole run, not only the 60 s the prefix's own keeps it.
        subprocess.run(["wineserver", "-p"], env=dict(env, WINEPREFIX=prefix), capture_output=True)
        return {"SCALEWASH_WINEPREFIX": prefix, "WINEPREFIX": prefix}
    verdict_log = open(args.log, "w", encoding="utf-8") if args.log else None
    if verdict_log:
        cleanups.append(verdict_log.close)
    log_lock = threading.Lock()

    def decide(mutant, verdict, detail):
        windows_state["pending"].discard(mutant.index)
        results[mutant.index] = verdict
        details[mutant.index] = detail
        if verdict_log:
            with log_lock:
                spent = ", ".join(f"{what} {seconds:.1f} s" for what, seconds in mutant.spent.items())
                verdict_log.write(f"{verdict}\t{mutant.describe()}\t{detail}\t{spent}\n")
                verdict_log.flush()
        progress.count("equivalent" if verdict in ("survived", "not reached") and mutant.index in equivalents
                       else verdict)

    def needed_tests(coverage, names, goes_there):
        """The tests of names that the mutants going there (goes_there(mutant)) will run, None when
        that is all (or the coverage is not known)."""
        if coverage is None:
            return None
        needed = {n for n in names if n not in set(coverage.tests)}
        for mutant in mutants:
            if goes_there(mutant):
                how, chosen = coverage.select(mutant.file, mutant.lines, mutant.uses)
                if how == "all":
                    return None
                needed.update(chosen or [])
        needed &= set(names)
        return [n for n in names if n in needed] if len(needed) < len(names) else None

    def windows_selection(coverage, mutant):
        """The Windows tests that reach the mutant's line under Wine, and those no measure covers:
        (how, names), names None for the whole suite."""
        how, chosen = coverage.select(mutant.file, mutant.lines, mutant.uses)
        if how == "all":
            return how, None
        measured = set(coverage.tests)
        return how, (chosen if how in ("tests", "uses", "widened") else []) + \
            [n for n in windows.names if n not in measured]

    def start_windows():
        with queue_lock:
            if not windows_state["started"]:
                windows_state["started"] = True
                for number, copy in enumerate(windows_copies):
                    thread = threading.Thread(target=windows_work, args=(copy, number == 0), daemon=True)
                    threads.append(thread)
                    thread.start()

    def to_windows(mutant, reached_natively):
        start_windows()
        with queue_lock:
            windows_state["pending"].add(mutant.index)
            windows_queue.append((mutant, reached_natively))
            queue_lock.notify_all()

    def work(copy, ready):
        """Builds this worker's copy (the first is built already), then takes mutants until none
        is left."""
        try:
            if not ready:
                prepare(copy, args.preset, 2)
            go.wait()
            while not runner.stopping:
                with queue_lock:
                    if not queue:
                        return
                    mutant, selection, how = queue.pop(0)
                verdict, detail, flaky = try_confirmed(args, runner, copy, args.preset, mutant, selection, native,
                                                       env_of(copy), stats, "")
                if verdict == "killed":
                    detail += " " + reach_note(how, selection, native)
                detail = "; ".join(part for part in (detail, mutant.same, flaky) if part)
                if verdict == "survived" and windows_preset and windows_compiles(mutant):
                    # The Windows suite may tell it apart: it counts as a survivor only if it does not.
                    to_windows(mutant, True)
                    continue
                decide(mutant, verdict, detail)
        except Failure as error:
            errors.append(str(error))
            runner.kill_all()
        except KeyboardInterrupt:
            pass

    def windows_work(copy, first):
        measuring_windows = None
        try:
            wine = new_prefix()
            if first:
                measured_windows = {"read": threading.Event()}

                def measure_windows():
                    try:
                        measured_windows["coverage"] = measure_windows_coverage(
                            args, root, files, product, runner, cpus, dict(env, **new_prefix()), windows_preset,
                            measured_windows)
                    except Failure as error:
                        # The run ends with it, whether the mutants wait for the measure or not.
                        measured_windows["error"] = str(error)
                        errors.append(str(error))
                        runner.kill_all()
                    except KeyboardInterrupt:
                        pass
                    finally:
                        measured_windows["read"].set()
                        with queue_lock:
                            windows_state["measured"] = measured_windows.get("coverage")
                            windows_state["pending"].discard("measure")
                            queue_lock.notify_all()

                measuring_windows = threading.Thread(target=measure_windows, daemon=True)
                windows_state["pending"].add("measure")
                measuring_windows.start()
                prepare(copy, windows_preset, max(2, cpus // 2))
                wenv = dict(env_of(copy), **wine)
                tests = list_tests(runner, build_dir_of(copy, windows_preset), wenv)
                windows.__init__(tests, copy)
                while not measured_windows["read"].wait(1):
                    if runner.stopping:
                        return
                if "kept" in measured_windows:
                    # Only the tests that reached the changed units are measured again (the
                    # longest step of a --changed run under Wine): the mutants do not wait for it.
                    measured_windows["widened"] = WidenedCoverage(*measured_windows["kept"])
                elif "cached" in measured_windows:
                    measuring_windows.join()
                # Where the coverage is known already (from the cache, or widened from it), the
                # unchanged suite need pass only the tests the mutants will run.
                needed = needed_tests(measured_windows.get("widened", measured_windows.get("coverage")),
                                      windows.names, lambda m: m.windows or windows_compiles(m))
                selected = ["-I", "0,0,0," + ",".join(str(windows.number[n]) for n in needed)] if needed else []
                # A loaded Wine now and then fails a test that needs its timing: the unchanged
                # suite fails only when a test fails twice.
                code, output = runner.run(["ctest", "--test-dir", build_dir_of(copy, windows_preset), "-j",
                                           str(max(2, cpus // 2)), "-LE", NOT_PRODUCT, *selected, "--timeout",
                                           str(args.timeout), "--repeat", "until-pass:2"], copy, 3600, wenv)
                if code != 0:
                    raise Failure(f"the unchanged tree fails its Windows tests: {', '.join(failed_tests(output)) or last_lines(output)}")
                windows.baseline = baseline_times(output)
                shared, programs = find_shared(args, runner, copy, windows, wenv, max(2, cpus // 2), needed)
                say(f"the unchanged Windows suite passes under Wine ({len(needed or windows.names)} of "
                    f"{len(windows.names)} tests; the cases of {shared} of {programs} programs pass together in "
                    f"one process)")
                if "widened" in measured_windows:
                    coverage = measured_windows["widened"]
                    say("the Windows mutants run the tests that reached the changed units before the change, while "
                        "those tests' coverage is measured again")
                else:
                    measuring_windows.join()
                    if "error" in measured_windows:
                        raise Failure(measured_windows["error"])
                    if "coverage" not in measured_windows:
                        raise KeyboardInterrupt
                    coverage = measured_windows["coverage"]
                windows_state["coverage"] = coverage
                windows.source_checks = coverage.source_checks(windows.names)
                windows_state["ready"].set()
            else:
                # Built while the first copy measures and runs the unchanged suite.
                prepare(copy, windows_preset, 2)
                while not windows_state["ready"].wait(1):
                    if runner.stopping:
                        return
                if runner.stopping:
                    return
            while not runner.stopping:
                with queue_lock:
                    while not windows_queue and not (native_done.is_set() and not queue):
                        queue_lock.wait(1)
                        if runner.stopping:
                            return
                    if not windows_queue:
                        return
                    mutant, reached_natively = windows_queue.pop(0)
                # The Windows tests that reach the line under Wine, and those no measure covers.
                how, names = windows_selection(windows_state["coverage"], mutant)
                if names == []:
                    if reached_natively:
                        decide(mutant, "survived", "no Windows test reaches the line")
                    else:
                        decide(mutant, "not reached", "no test reaches the line")
                    continue
                verdict, detail, flaky = try_confirmed(args, runner, copy, windows_preset, mutant, names, windows,
                                                       dict(env_of(copy), **wine), stats,
                                                       " (windows)")
                if verdict == "survived" and how == "widened":
                    # The new measure may select a test beyond the widened coverage's.
                    with queue_lock:
                        while "measure" in windows_state["pending"] and not runner.stopping and not errors:
                            queue_lock.wait(1)
                    if runner.stopping or errors or windows_state.get("measured") is None:
                        return
                    how, now = windows_selection(windows_state["measured"], mutant)
                    ran = set(names)
                    extra = None if now is None else [n for n in now if n not in ran]
                    if extra is None or extra:
                        verdict, detail, flaky = try_confirmed(args, runner, copy, windows_preset, mutant, extra,
                                                               windows, dict(env_of(copy), **wine), stats,
                                                               " (windows)")
                    names = now
                if verdict == "killed":
                    detail += " under Wine " + reach_note(how, names, windows)
                detail = "; ".join(part for part in (detail, mutant.same, flaky) if part)
                if verdict == "survived" and not reached_natively and how == "not reached":
                    verdict, detail = "not reached", ("no native test reaches the line; the Windows tests no measure "
                                                      "covers do not tell it apart")
                decide(mutant, verdict, detail)
        except Failure as error:
            errors.append(str(error))
            runner.kill_all()
        except KeyboardInterrupt:
            pass
        finally:
            # The other Windows copies wait for the first: it sets them free however it ends.
            if first:
                windows_state["ready"].set()
                if measuring_windows is not None and not runner.stopping:
                    # A measure that goes on past the last mutant is kept for the next run.
                    measuring_windows.join()

    # The other copies build while each test's coverage is measured and the unchanged suite runs
    # in the first: it must pass, or every mutant would look killed.
    say(f"building {jobs - 1} more copies; the unchanged suite runs in the first")
    threads = [threading.Thread(target=work, args=(c, n == 0), daemon=True) for n, c in enumerate(copies)]
    for thread in threads[1:]:
        thread.start()
    if windows_preset and any(m.windows for m in mutants):
        # Mutants on lines only the Windows build compiles go there: the Windows copy builds, and
        # its coverage and unchanged suite are measured, beside the native ones. Otherwise they
        # are made ready when the first mutant goes there (most never do).
        start_windows()
    native.__init__(list_tests(runner, build_dir_of(copies[0], args.preset), env_of(copies[0])), copies[0])
    needed = None
    while measuring.is_alive() and "whole" not in measured:
        time.sleep(0.2)
    if not measured.get("whole", True):
        # The coverage comes from the cache, or is measured again only in part: it is known soon,
        # and the unchanged suite need pass only the tests the mutants will run.
        measuring.join()
        if "coverage" in measured:
            needed = needed_tests(measured["coverage"], native.names, lambda m: not m.windows)
    selected = ["-I", "0,0,0," + ",".join(str(native.number[n]) for n in needed)] if needed else []
    code, output = runner.run(["ctest", "--test-dir", build_dir_of(copies[0], args.preset), "-j", str(cpus), "-LE",
                               NOT_PRODUCT, *selected, "--timeout", str(args.timeout)], copies[0], 3600,
                              env_of(copies[0]))
    if code != 0 or errors:
        runner.kill_all()
    measuring.join()
    # A copy's failure (the unchanged Windows suite's, say) stops the others: it is the cause.
    if errors:
        raise Failure(errors[0])
    if code != 0:
        raise Failure(f"the unchanged tree fails its tests: {', '.join(failed_tests(output)) or last_lines(output)}")
    if "error" in measured:
        raise Failure(measured["error"])
    if "coverage" not in measured:
        raise KeyboardInterrupt
    coverage = measured["coverage"]
    native.baseline = baseline_times(output)
    shared, programs = find_shared(args, runner, copies[0], native, env_of(copies[0]), cpus, needed)
    unmeasured = [n for n in native.names if n not in set(coverage.tests)]
    native.source_checks = coverage.source_checks(native.names)
    say(f"the unchanged suite passes ({len(needed or native.names)} of {len(native.names)} tests, "
        f"{time.monotonic() - started:.0f} s so far; the cases of {shared} of {programs} programs pass together in "
        f"one process)")
    # The first mutant of every line before the second of any: a line's later mutants then try
    # the test that killed its first one before the others, instead of running beside it with no
    # killer known.
    on_line = {}
    rank = {}
    for mutant in mutants:
        rank[mutant.index] = on_line.setdefault((mutant.file, mutant.line), 0)
        on_line[(mutant.file, mutant.line)] += 1
    for mutant in sorted(mutants, key=lambda m: (rank[m.index], m.index)):
        if mutant.windows:
            # A Windows line is tried on the Windows tests that reach it.
            to_windows(mutant, False)
            continue
        how, names = coverage.select(mutant.file, mutant.lines, mutant.uses)
        if how == "not reached":
            if windows_preset and windows_compiles(mutant):
                # No native test reaches it: the Windows suite's may.
                to_windows(mutant, False)
            else:
                decide(mutant, "not reached", "no test reaches the line")
        else:
            queue.append((mutant, None if how == "all" else names + unmeasured, how))
    threads[0].start()
    go.set()
    for thread in list(threads[:len(copies)]):
        thread.join()
    native_done.set()
    with queue_lock:
        queue_lock.notify_all()
        if windows_state["started"] and len(windows_queue) > len(windows_copies):
            # The native copies are done: their share of the CPUs goes to more Windows copies.
            for number in range(len(windows_copies), min(jobs, len(windows_queue))):
                thread = threading.Thread(target=windows_work, args=(os.path.join(temp, f"windows{number:03d}"), False),
                                          daemon=True)
                threads.append(thread)
                thread.start()
    # The Windows copies are waited for while a mutant is still theirs to decide; what they were
    # making ready for none ends with the run.
    while any(thread.is_alive() for thread in threads) and (windows_state["pending"] or errors):
        time.sleep(0.5)
        if errors:
            break
    if errors:
        raise Failure(errors[0])
    progress.finish()
    if runner.stopping:
        raise KeyboardInterrupt
    return report(args, mutants, results, entries, wanted, started, stats, cpus, load_at_start, equivalents, details)


def reach_note(how, names, suite):
    """How a kill's tests were chosen (see Coverage.select), for the log."""
    if names is None:
        return "(the whole suite: the line has no counters)"
    if how == "widened":
        return f"({len(names)} of {len(suite.names)} tests reached the line or a changed file before the change)"
    where = "where the constant is read" if how == "uses" else "the line"
    return f"({len(names)} of {len(suite.names)} tests reach {where})"


def windows_enabled(args, root):
    if args.no_windows:
        return False
    import json
    try:
        with open(os.path.join(root, "CMakePresets.json"), encoding="utf-8") as file:
            presets = json.load(file)
    except (OSError, ValueError):
        return False
    names = {p.get("name") for p in presets.get("configurePresets", [])}
    return args.windows_preset in names


def try_confirmed(args, runner, copy, preset, mutant, names, suite, env, stats, platform):
    """try_mutant, where a failure counts as a kill only when the failing test, run again alone on
    the same build, fails again. Under load (Wine's above all) a test that needs its timing (a
    console session, a large script) fails now and then, and such a failure tells nothing of the
    mutant. A test that fails so is left out and the others run again: the mutant's own killer,
    which may come after it, still decides. Returns (verdict, detail, what failed so: a note for
    the detail, or "")."""
    flaky = []
    while True:
        chosen = names if not flaky else [n for n in (suite.names if names is None else names) if n not in flaky]
        if not chosen and flaky:
            verdict, detail = "survived", ""
            break
        verdict, detail = try_mutant(args, runner, copy, preset, mutant, chosen, suite, env, stats, platform,
                                     together=True, confirm=len(flaky) < 3)
        if verdict != "flaky":
            break
        flaky.append(detail)
    said = f"{', '.join(flaky)} failed once, then passed alone on the same build" if flaky else ""
    return verdict, detail, said


TEST_LISTS = {}
CODE = {}  # per build folder, each object file's code digest in the unchanged build
OBJCOPY = "llvm-objcopy-14"


def object_files(build_dir):
    return [os.path.join(folder, name) for folder, dirs, names in os.walk(build_dir)
            for name in names if name.endswith((".o", ".obj"))]


def code_digest(runner, path):
    """A digest of an object file's code and data, without its debug information (which holds
    the lines and columns a mutant moves): None when it cannot be read so."""
    stripped = path + ".code"
    try:
        code, _ = runner.run([OBJCOPY, "--strip-debug", path, stripped], os.path.dirname(path), 120)
        if code != 0:
            return None
        with open(stripped, "rb") as file:
            return hashlib.sha256(file.read()).hexdigest()
    except OSError:
        return None
    finally:
        if os.path.exists(stripped):
            os.remove(stripped)


def remember_code(runner, build_dir):
    """Notes each object file's code digest in the unchanged build (see same_code)."""
    if shutil.which(OBJCOPY):
        CODE[build_dir] = {path: code_digest(runner, path) for path in object_files(build_dir)}


def same_code(runner, build_dir, since):
    """Whether every object file the mutant's build wrote (since then) holds the code and data
    it holds in the unchanged build: then the programs the tests run are the unchanged ones,
    whatever the lines and columns of their debug information say."""
    known = CODE.get(build_dir)
    if known is None:
        return False
    for path in object_files(build_dir):
        try:
            written = os.stat(path).st_mtime >= since - 1
        except OSError:
            return False
        if written and (known.get(path) is None or code_digest(runner, path) != known[path]):
            return False
    return True


def keep_test_lists(build_dir):
    """ctest asks each GoogleTest program built since it last listed its cases for them again
    before it runs any test (one start of Wine each for the Windows build). A mutant of the
    product changes no program's list of cases (a program that no longer starts fails its cases
    all the same), so the lists of the unchanged build are marked as current."""
    if build_dir not in TEST_LISTS:
        TEST_LISTS[build_dir] = [os.path.join(folder, name) for folder, dirs, names in os.walk(build_dir)
                                 for name in names if name.endswith("]_tests.cmake")]
    for path in TEST_LISTS[build_dir]:
        if os.path.exists(path):
            os.utime(path)


def run_ctest(args, runner, copy, build_dir, suite, batch, env):
    """Runs tests as ctest does (-j 2, the first failure ending it), each under its own limit."""
    limit = max(test_limit(suite.baseline, n, args.timeout) for n in batch)
    numbers = ",".join(str(suite.number[n]) for n in batch)
    return runner.run(["ctest", "--test-dir", build_dir, "-I", f"0,0,0,{numbers}", "-j", "2",
                       "--stop-on-failure", "--timeout", f"{math.ceil(limit)}"], copy,
                      limit * (1 + len(batch) // 2) + 60, env)


def ctest_verdict(suite, place, batch, code, output):
    """The verdict of a ctest run that did not pass: killed, by the test that failed."""
    if code is None:
        if len(batch) == 1:
            suite.killed(place, batch[0])
            return "killed", f"by {batch[0]} (Timeout)"
        return "killed", "the tests ran past their limit"
    failed = failed_tests(output) or ([f"{batch[0]} (Failed)"] if len(batch) == 1 else [])
    if failed:
        suite.killed(place, failed[0].split(" (")[0])
    return "killed", ("by " + ", ".join(failed)) if failed else last_lines(output, 2)


def try_mutant(args, runner, copy, preset, mutant, names, suite, env, stats, platform, together=False,
               confirm=False):
    """Builds the mutant in the copy and runs the chosen tests on it (None: the whole suite), the
    first failure deciding; together, the cases of one GoogleTest program first run in one process
    (see run_together). With confirm, the test that failed runs again alone, the mutant still in
    place (a test may compile the sources, not run the build), and a test that passes so gives
    ("flaky", its name). Returns (verdict, detail)."""
    path = os.path.join(copy, mutant.file)
    build_dir = os.path.join(copy, "build", preset)
    with open(path, "rb") as file:
        original = file.read()
    try:
        with open(path, "wb") as file:
            file.write(mutant.apply(original))
        began = time.monotonic()
        built_after = time.time()
        code, output = runner.run(["cmake", "--build", "--preset", preset, "-j", "2"], copy, 1800, env)
        same = code == 0 and same_code(runner, build_dir, built_after)
        stats.add("building" + platform, time.monotonic() - began, mutant)
        if code != 0:
            error = re.search(r"error: (.*)", output)
            return "not compiled", error.group(1) if error else last_lines(output, 1)
        keep_test_lists(build_dir)
        mutant.same = ""
        if same:
            # No test that runs the build can tell it apart: only the checks of the sources may.
            names = [n for n in (suite.names if names is None else names) if n in suite.source_checks]
            mutant.same = "the build's code is the unchanged build's" + (
                f": only the {len(names)} {'test that runs' if len(names) == 1 else 'tests that run'} none of it ran"
                if names else "")
            if not names:
                return "survived", ""
        began = time.monotonic()
        try:
            with TESTING["lock"]:
                TESTING["now"] += 1
            try:
                verdict, detail = run_chosen(args, runner, copy, build_dir, mutant, names, suite, env, together,
                                             step_width(args.jobs))
            finally:
                with TESTING["lock"]:
                    TESTING["now"] -= 1
            match = re.match(r"by (\S+) \((?:Failed|Timeout|Subprocess aborted|[^)]*)\)", detail)
            if confirm and verdict == "killed" and match and match.group(1) in suite.number:
                name = match.group(1)
                limit = test_limit(suite.baseline, name, args.timeout)
                code, _ = runner.run(["ctest", "--test-dir", build_dir, "-I", f"0,0,0,{suite.number[name]}",
                                      "--timeout", f"{math.ceil(limit)}"], copy, limit + 60, env)
                if code == 0:
                    return "flaky", name
            return verdict, detail
        finally:
            stats.add("testing" + platform, time.monotonic() - began, mutant)
    finally:
        with open(path, "wb") as file:
            file.write(original)


def run_chosen(args, runner, copy, build_dir, mutant, names, suite, env, together, width=1):
    """Runs the chosen tests on the built mutant, the first failure deciding: (verdict, detail);
    width steps at once after the first batch."""
    place = (mutant.file, mutant.line)
    ordered = suite.ordered(suite.names if names is None else names)
    # The killers of the line and of its file first, as one batch (else the quickest test
    # alone), then the others in batches of tests whose own limits are within a factor of two
    # (-j 2, the first failure ending it): each batch runs under the longest limit in it.
    # (Where cases run together, the quickest test is not worth a start of its own: only
    # killers run first.)
    alone = suite.first(set(ordered), place) or (ordered[:1] if not together else [])
    rest = [name for name in ordered if name not in alone]
    if alone:
        suite.ran(alone)
        code, output = run_ctest(args, runner, copy, build_dir, suite, alone, env)
        if code is None or code != 0:
            return ctest_verdict(suite, place, alone, code, output)
    groups = {}
    if together:
        # The cases of one GoogleTest program in one process each: a program whose cases
        # pass so is done; where anything else happens, its cases run at once, each as
        # ctest runs it, and decide.
        for name in rest:
            key = suite.program_of(name)
            if key:
                groups.setdefault(key, []).append(name)
        grouped = {name for names in groups.values() for name in names}
        rest = [n for n in rest if n not in grouped]
    by_limit = {}
    for name in rest:
        limit = test_limit(suite.baseline, name, args.timeout)
        by_limit.setdefault(math.ceil(math.log2(max(limit, 1))), []).append(name)
    # Each program's cases, and each batch of tests, in the order that finds a kill soonest:
    # the least time for each chance of a kill (their unchanged time over the chance that one of
    # their tests kills, as this run has seen it so far; before anything is seen, the quickest
    # for each test first).
    steps = [(sum(suite.baseline.get(n, args.timeout) for n in names), 0, key, names)
             for key, names in groups.items()]
    steps += [(sum(suite.baseline.get(n, args.timeout) for n in batch) / 2, 1, k, batch)
              for k, batch in by_limit.items()]
    steps = sorted(((seconds / suite.kill_rate(names), is_batch, key, names)
                    for seconds, is_batch, key, names in steps), key=lambda step: (step[0], step[1]))
    group = Steps(runner)

    def run_step(step):
        """None when the step's tests pass, ("together", cases) when they pass in one process,
        else the verdict; nothing once another step has decided."""
        _, is_batch, key, names = step
        suite.ran(names)
        if not is_batch:
            passed, suspect = run_together(args, group, copy, suite, key, names, env)
            if group.stopped:
                return None
            if passed:
                return "together", len(names)
            # The case that failed first runs alone as ctest runs it; then, if it passes
            # so, all the program's cases.
            if suspect:
                code, output = run_ctest(args, group, copy, build_dir, suite, [suspect], env)
                if group.stopped:
                    return None
                if code is None or code != 0:
                    return ctest_verdict(suite, place, [suspect], code, output)
        code, output = run_ctest(args, group, copy, build_dir, suite, names, env)
        if group.stopped:
            return None
        if code is None or code != 0:
            return ctest_verdict(suite, place, names, code, output)
        return None

    # The steps in that order, width of them at once (one where the CPUs are all taken): the
    # first verdict ends the others.
    together_cases, processes = 0, 0
    verdict = None
    import concurrent.futures
    with concurrent.futures.ThreadPoolExecutor(max_workers=width) as pool:
        waiting = list(steps)
        running = set()
        while (waiting or running) and verdict is None:
            while waiting and len(running) < width and verdict is None:
                running.add(pool.submit(run_step, waiting.pop(0)))
            done, running = concurrent.futures.wait(running, return_when=concurrent.futures.FIRST_COMPLETED)
            for future in done:
                result = future.result()
                if result is None or verdict is not None:
                    continue
                if result[0] == "together":
                    together_cases, processes = together_cases + result[1], processes + 1
                else:
                    verdict = result
                    group.stop()
        concurrent.futures.wait(running)
    if verdict is not None:
        return verdict
    if together:
        return "survived", (f"{len(ordered)} tests, {together_cases} of them together in {processes} "
                            f"process{'' if processes == 1 else 'es'}")
    return "survived", ""


class Progress:
    def __init__(self, total, started):
        self.total, self.started = total, started
        self.counts = {verdict: 0 for verdict in VERDICTS}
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
                        f"{self.counts['survived']} survived, {self.counts['not reached']} not reached, "
                        f"{self.counts['equivalent']} equivalent, "
                        f"{self.counts['not compiled']} did not compile, "
                        f"{now - self.started:.0f} s")
                print(("\r" + line) if self.tty else line, end="" if self.tty else "\n", file=sys.stderr, flush=True)

    def finish(self):
        if self.tty:
            print(file=sys.stderr)


def report(args, mutants, results, entries, wanted, started, stats, cpus, load_at_start, equivalents=None,
           details=None):
    equivalents = equivalents or {}
    per_file = {}
    per_kind = {}
    survivors = []
    for mutant in mutants:
        verdict = results.get(mutant.index)
        if verdict in ("survived", "not reached") and mutant.index in equivalents:
            verdict = "equivalent"
        if verdict in ("survived", "not reached"):
            survivors.append((mutant, verdict))
        counts = per_file.setdefault(mutant.file, {v: 0 for v in VERDICTS})
        counts[verdict] += 1
        kinds = per_kind.setdefault(mutant.kind + (" (windows)" if mutant.windows else ""), {v: 0 for v in VERDICTS})
        kinds[verdict] += 1
    width = max([len(f) for f in list(per_file) + list(per_kind)] + [4])
    header = "  killed  survived  not reached  not compiled  equivalent"

    def row(name, counts):
        return (f"{name:<{width}}  {counts['killed']:>6}  {counts['survived']:>8}  {counts['not reached']:>11}  "
                f"{counts['not compiled']:>12}  {counts['equivalent']:>10}")

    print(f"{'file':<{width}}{header}")
    totals = {v: 0 for v in VERDICTS}
    for file in sorted(per_file):
        for k in totals:
            totals[k] += per_file[file][k]
        print(row(file, per_file[file]))
    print(row("all", totals))
    if per_kind:
        print()
        print(f"{'kind':<{width}}{header}")
        for kind in sorted(per_kind):
            print(row(kind, per_kind[kind]))
        print()
    for mutant, verdict in survivors:
        print(mutant.describe() + ("  (not reached by any test)" if verdict == "not reached" else ""))
    if args.survivors_out:
        with open(args.survivors_out, "w", encoding="utf-8") as file:
            for mutant, _ in survivors:
                file.write(f"{mutant.describe()}\n    source: {mutant.source_line}\n")
    stale = report_stale(entries, wanted, mutants, results, details=details)
    elapsed = time.monotonic() - started
    spent = ", ".join(f"{what} {seconds:.0f} s" for what, seconds in stats.seconds.items() if seconds)
    load = os.getloadavg()
    print(f"mutate: {len(mutants)} mutants: {totals['killed']} killed, {totals['survived']} survived, "
          f"{totals['not reached']} not reached, {totals['not compiled']} did not compile, "
          f"{totals['equivalent']} equivalent, in {elapsed:.0f} s on {args.jobs} workers "
          f"({cpus} CPUs usable; load average {load_at_start[0]:.0f} at the start, {load[0]:.0f} at the end)"
          + (f"; worker time: {spent}" if spent else "") + f"; CPU time of the programs it ran: {cpu_seconds():.0f} s")
    return 1 if survivors or stale else 0


def cpu_seconds():
    """The user and system time of the programs this run started and waited for, and theirs (a
    Wine server, which no one waits for, is not in it)."""
    import resource
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def report_stale(entries, wanted, mutants, results, listing=False, details=None):
    """Entries that matched nothing in the files this run made every mutant of, and entries whose
    mutant a test killed (on either platform), are no longer true: each printed, and 1 when there
    is any."""
    stale = []
    for entry in entries:
        killed = [m for m in entry.matched if m.index in results and results[m.index] not in ("survived",
                                                                                                "not reached")]
        if killed:
            why = (details or {}).get(killed[0].index)
            stale.append(f"{entry.where}: listed as equivalent, but a test kills it or it does not compile: "
                         f"{killed[0].describe()}" + (f" ({results[killed[0].index]} {why})" if why else ""))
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
