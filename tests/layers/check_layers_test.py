#!/usr/bin/env python3
"""The layer check itself: small trees and tables, each with the faults it must find."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

TABLE = """# Layers

## Floors

| folder | may include |
|---|---|
| `tests` | every folder below |
| `app` | `lib/ui` `lib/base` |
| `lib/ui` | `lib/base` |
| `lib/base` | |

## Other

| folder | may include |
|---|---|
| `lib/base` | `app` |
"""


def faults_of(files, strTable=TABLE):
    """The faults the check finds in a tree of these files under this table."""
    with tempfile.TemporaryDirectory(prefix="layers-") as root:
        for strPath, strText in {**files, "docs/layers.md": strTable}.items():
            os.makedirs(os.path.join(root, os.path.dirname(strPath)), exist_ok=True)
            with open(os.path.join(root, strPath), "w", encoding="utf-8") as f:
                f.write(strText)
        rows = check_layers.read_floors(os.path.join(root, "docs/layers.md"))
        return check_layers.check_table(rows) or check_layers.check_includes(root, rows)


class LayerCheckTest(unittest.TestCase):
    def test_includes(self):
        base = {"lib/base/Base.h": "", "lib/ui/Ui.h": '#include "lib/base/Base.h"\n', "app/App.h": ""}
        cases = [
            ("downward includes pass", {"app/App.cpp": '#include "lib/ui/Ui.h"\n#include "app/App.h"\n'}, []),
            ("an upward include fails", {"lib/base/Up.cpp": '#include "app/App.h"\n'},
             ["lib/base/Up.cpp:1: lib/base may not include app/App.h (app)"]),
            ("a floor not listed fails though it is below", {"lib/ui/Skip.cpp": '#include "app/App.h"\n'},
             ["lib/ui/Skip.cpp:1: lib/ui may not include app/App.h (app)"]),
            ("an include beside the file is resolved", {"lib/base/Rel.cpp": '#include "../../app/App.h"\n'},
             ["lib/base/Rel.cpp:1: lib/base may not include app/App.h (app)"]),
            ("a header of no project file is left alone",
             {"lib/base/Gen.cpp": '#include "Generated.inc"\n#include <string>\n'}, []),
            ("a project header in angle brackets counts", {"lib/base/Angle.cpp": "#include <app/App.h>\n"},
             ["lib/base/Angle.cpp:1: lib/base may not include app/App.h (app)"]),
            ("tests include every folder below", {"tests/T.cpp": '#include "app/App.h"\n#include "lib/ui/Ui.h"\n'}, []),
            ("a folder without a row fails", {"other/X.cpp": ""}, ["other/X.cpp: its folder has no row in the table"]),
            ("the longest row wins", {"lib/ui/Back.h": '  #  include "lib/ui/Ui.h"\n'}, []),
        ]
        for strName, files, expected in cases:
            with self.subTest(strName):
                self.assertEqual(faults_of({**base, **files}), expected)

    def test_table(self):
        cases = [
            ("an upward row is a cycle", TABLE.replace("| `lib/base` | |", "| `lib/base` | `lib/ui` |", 1),
             ["table: lib/base allows lib/ui, which is not below it"]),
            ("a row allowing itself", TABLE.replace("| `lib/ui` | `lib/base` |", "| `lib/ui` | `lib/ui` |"),
             ["table: lib/ui allows itself"]),
            ("a folder twice", TABLE.replace("| `lib/base` | |", "| `lib/base` | |\n| `lib/base` | |", 1),
             ["table: lib/base has two rows"]),
            ("no table", "# Layers\n", ["the table has no rows under \"## Floors\""]),
        ]
        for strName, strTable, expected in cases:
            with self.subTest(strName):
                self.assertEqual(faults_of({"app/App.h": ""}, strTable), expected)


if __name__ == "__main__":
    unittest.main()
