"""docs/architecture.md stays true to the tree: what it names exists, and the
libraries link as it says (each only libraries built before it)."""
import pathlib
import re

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
PAGE = ROOT / "docs" / "architecture.md"
TEXT = PAGE.read_text(encoding="utf-8")
NAMED = re.findall(r"`([^`]+)`", TEXT)
LIBRARY = re.compile(r"velkor_[a-z]+")
# A path, optionally with a test: tests/x.py::Class::test or x.cpp::Suite.Name.
PATH = re.compile(r"(?P<path>[\w.<>*/-]*(?:/|\.(?:cpp|hpp|py|md|txt|cmake))[\w.<>*/-]*)(?:::(?P<test>[\w:.]+))?")
SYMBOL = re.compile(r"[A-Za-z_]\w*(?:::\w+)*")
FLAG = re.compile(r"-[a-z][\w=-]*")
SOURCES = ("libs", "bindings", "tests", "tools", "cmake", "benchmarks")


def cmake_without_comments(path):
    return re.sub(r"#.*", "", path.read_text(encoding="utf-8"))


def build_order():
    """Libraries in the order of the top CMakeLists.txt."""
    return re.findall(r"add_subdirectory\(\s*libs/(velkor_\w+)\s*\)", cmake_without_comments(ROOT / "CMakeLists.txt"))


def dependencies():
    """Library -> the DEPS of its velkor_add_library, from every libs/velkor_*/CMakeLists.txt."""
    deps = {}
    for path in sorted(ROOT.glob("libs/velkor_*/CMakeLists.txt")):
        call = re.search(r"velkor_add_library\(\s*(\w+)(.*?)\)", cmake_without_comments(path), re.S)
        assert call, f"{path.relative_to(ROOT)}: no velkor_add_library"
        assert call.group(1) == path.parent.name, f"{path.relative_to(ROOT)} defines {call.group(1)}"
        listed = re.search(r"\bDEPS\b(.*)", call.group(2), re.S)
        deps[call.group(1)] = listed.group(1).split() if listed else []
    return deps


def binding_libs():
    text = cmake_without_comments(ROOT / "bindings" / "python" / "CMakeLists.txt")
    return re.search(r"set\(\s*VELKOR_BINDING_LIBS\b(.*?)\)", text, re.S).group(1).split()


def included_libraries(files):
    return {lib for f in files for lib in re.findall(r'#include "(velkor_\w+)/', f.read_text(encoding="utf-8"))}


def library_sources(lib):
    """The library's own sources: not its tests or timing programs."""
    folder = ROOT / "libs" / lib
    return [f for f in folder.rglob("*.[ch]pp") if not {"tests", "bench"} & set(f.relative_to(folder).parts)]


def test_named_paths_exist():
    missing = []
    for token in NAMED:
        m = PATH.fullmatch(token)
        if not m:
            continue
        path, test = m.group("path"), m.group("test")
        pattern = re.sub(r"<\w+>", "*", path).rstrip("/")
        if "/" in pattern:
            found = sorted(ROOT.glob(pattern))
        else:  # a bare file name: a binding file or a file of some library
            found = sorted(ROOT.glob(f"bindings/python/src/{pattern}")) + sorted(ROOT.glob(f"libs/*/{pattern}"))
            found += [ROOT / pattern] if (ROOT / pattern).exists() else []
        if not found:
            missing.append(token)
        elif test:
            text = "".join(f.read_text(encoding="utf-8") for f in found)
            if path.endswith(".py"):
                *classes, name = test.split("::")
                ok = all(re.search(rf"^\s*class {c}\b", text, re.M) for c in classes)
                ok = ok and re.search(rf"^\s*def {name}\(", text, re.M)
            else:
                suite, name = test.split(".")
                ok = re.search(rf"\bTEST(?:_F)?\(\s*{suite}\s*,\s*{name}\s*\)", text)
            if not ok:
                missing.append(token)
    assert not missing, f"docs/architecture.md names what does not exist: {missing}"


def test_named_libraries_and_symbols_exist():
    corpus = "".join(f.read_text(encoding="utf-8", errors="replace")
                     for d in SOURCES for f in (ROOT / d).rglob("*") if f.is_file() and f.suffix in
                     {".cpp", ".hpp", ".py", ".txt", ".cmake"})
    corpus += (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    libraries = [t for t in NAMED if LIBRARY.fullmatch(t)]
    assert libraries
    assert [t for t in libraries if not (ROOT / "libs" / t / "CMakeLists.txt").is_file()] == []
    symbols = [t for t in NAMED if SYMBOL.fullmatch(t) and not LIBRARY.fullmatch(t)]
    assert [t for t in symbols if not re.search(rf"(?<![\w:]){re.escape(t)}\b", corpus)] == []
    top = cmake_without_comments(ROOT / "CMakeLists.txt")
    assert [t for t in NAMED if FLAG.fullmatch(t) and t not in top] == []


def test_libraries_link_only_libraries_built_before_them():
    order = build_order()
    position = {lib: i for i, lib in enumerate(order)}
    deps = dependencies()
    assert len(order) == len(position), "a library is added twice"
    assert sorted(order) == sorted(deps), "every libs/velkor_* folder is added once in the top CMakeLists.txt"
    late = [(lib, d) for lib, ds in deps.items() for d in ds if d.startswith("velkor_") and position[d] >= position[lib]]
    assert late == [], "DEPS naming a library not listed before it in the top CMakeLists.txt"
    # A library includes only its own headers and those of the libraries it lists.
    undeclared = {lib: sorted(included_libraries(library_sources(lib)) - {lib, *deps[lib]}) for lib in deps}
    assert {lib: v for lib, v in undeclared.items() if v} == {}
    linked = binding_libs()
    assert [lib for lib in linked if lib not in position] == []
    reach, todo = set(), linked + ["velkor_common"]
    while todo:
        lib = todo.pop()
        if lib not in reach and lib in deps:
            reach.add(lib)
            todo += deps[lib]
    bindings = list((ROOT / "bindings" / "python" / "src").glob("*.[ch]pp"))
    assert sorted(included_libraries(bindings) - reach) == []


def test_every_library_has_one_error_type_on_the_common_base():
    counts = {lib: len(re.findall(r"class \w+Error\s*:\s*public velkor::Error\b",
                                  (ROOT / "libs" / lib / "error.hpp").read_text(encoding="utf-8")))
              for lib in build_order() if lib != "velkor_common"}
    assert {lib: n for lib, n in counts.items() if n != 1} == {}


def test_dependency_tables_match_the_cmake_files():
    deps = dependencies()
    rows = [[c.strip() for c in line.strip("|").split("|")] for line in TEXT.splitlines()
            if re.match(r"\| `velkor_\w+` \|", line)]
    shared = {r[0].strip("`"): r[2] for r in rows if len(r) == 3}
    stated = {r[0].strip("`"): set(re.findall(r"`(velkor_\w+)`", r[1])) for r in rows if len(r) == 2}
    # Shared libraries: the links column is the DEPS list, short names.
    short = {lib: {re.sub(r"^velkor_|::.*$", "", d) for d in deps[lib]} or {"none"} for lib in shared}
    assert {lib: set(re.split(r",\s*", links)) for lib, links in shared.items()} == short
    # Families on families: every such edge of the CMake files, and no other.
    actual = {}
    for lib, ds in deps.items():
        on = {d for d in ds if d.startswith("velkor_") and d not in shared}
        if lib not in shared and on:
            actual[lib] = on
    assert stated == actual


def test_readme_links_the_page():
    assert "](docs/architecture.md)" in (ROOT / "README.md").read_text(encoding="utf-8")
