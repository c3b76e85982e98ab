"""Where a reply's text is written, so that a check a reply fails can say so: the plugin's
catalogue (command/replies.h), the test catalogue the checks read it by (harness/replies.h, which
scalewash-server --list-replies prints) and the tables of the operator's README that show it
(packaging/README.operator.md). A text changed in one place fails the checks until all three say
the same.
"""
import difflib
import os
import re

PLUGIN_CATALOGUE = "command/replies.h"
TEST_CATALOGUE = "harness/replies.h"
OPERATOR_README = "packaging/README.operator.md"


def readme_tables(source, text):
    """The headings of the operator README's sections whose tables show the text (a form's
    "{}" standing for any argument)."""
    try:
        with open(os.path.join(source, OPERATOR_README), encoding="utf-8") as file:
            readme = file.read()
    except OSError:
        return []
    shown = re.compile(".*".join(re.escape(part) for part in text.split("{}")))
    headings = []
    for section in re.split(r"\n(?=#)", readme):
        heading = section.split("\n", 1)[0].lstrip("#").strip()
        rows = [line for line in section.splitlines() if line.startswith("|")]
        if any(shown.search(row) for row in rows) and heading not in headings:
            headings.append(heading)
    return headings


def where(source, name, text):
    """One sentence: the three places the entry's text is written, its README tables named."""
    tables = readme_tables(source, text) if source else []
    shown = (f"the tables {', '.join(repr(t) for t in tables)} of {OPERATOR_README}" if tables
             else f"the tables of {OPERATOR_README}")
    return (f"{name} is written in the plugin's catalogue ({PLUGIN_CATALOGUE}), in the test catalogue "
            f"({TEST_CATALOGUE}) and in {shown}: if the plugin's text changed on purpose, change the other "
            "two to match")


def nearest(text, texts):
    """The catalogue entry (name, text) whose text is most like this one."""
    best = max(texts.items(), key=lambda item: difflib.SequenceMatcher(
        None, item[1].replace("{}", ""), text, autojunk=False).ratio(), default=(None, None))
    return best


def unknown_reply(text, texts, source):
    """Why a reply of the run matched no entry: the nearest entry and where it is written."""
    name, entry = nearest(text, texts)
    if name is None:
        return f"the reply {text!r} is no entry of the test catalogue ({TEST_CATALOGUE})"
    return (f"the reply {text!r} is no entry of the test catalogue ({TEST_CATALOGUE}); the nearest is "
            f"{name} {entry!r}. {where(source, name, entry)}")


def expected_reply(expected_raw, actual_text, texts, source):
    """For a reply event or line the case names by a catalogue entry and the run gave another
    text (None: gave none like it): that entry, its text and where it is written; None when the
    case names no entry."""
    match = re.search(r"\{\{(\w+)(?:\((.*?)\))?\}\}", expected_raw or "")
    if not match:
        return None
    name = match.group(1)
    entry = texts.get(name)
    if entry is None:
        return None
    run = f"the run's reply is {actual_text!r}" if actual_text is not None else "the run shows it nowhere"
    return f"the case expects the reply {name} ({entry!r}), {run}. {where(source, name, entry)}"
