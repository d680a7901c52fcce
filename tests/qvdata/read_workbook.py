"""Reads a workbook of qvdata back with openpyxl and compares it with the CSV
export of the same databases, cell by cell.

usage: read_workbook.py WORKBOOK CSV_FOLDER [TEXT...]

Every cell of the sheets rentals, recalls and sales must equal the CSV
export's field: an empty cell an empty field, a number the field's integer, a
date cell (shown yyyy-mm-dd) the field's ISO date, a string cell the field's
text. The header row is bold and frozen, an autofilter covers the rows, and
each column is at least as wide as its header. Each TEXT must be found as a
string cell, and no sheet may hold a formula. Prints one line per problem and
a summary; exits 1 when anything differs.
"""
import csv
import datetime
import sys
import zipfile

import openpyxl
from openpyxl.utils import get_column_letter

problems = []


def problem(text):
    problems.append(text)
    print(text)


def check_sheet(ws, rows, counts):
    if ws.max_row != len(rows):
        problem(f"{ws.title}: {ws.max_row} rows, the CSV has {len(rows)}")
    header = rows[0]
    last = get_column_letter(len(header))
    if ws.freeze_panes != "A2":
        problem(f"{ws.title}: frozen at {ws.freeze_panes}, not below the header")
    if ws.auto_filter.ref != f"A1:{last}{len(rows)}":
        problem(f"{ws.title}: autofilter {ws.auto_filter.ref}")
    for c, name in enumerate(header, start=1):
        width = ws.column_dimensions[get_column_letter(c)].width
        if width is None or width < len(name):
            problem(f"{ws.title}: column {name} {width} wide")
    for r, (cells, fields) in enumerate(zip(ws.iter_rows(), rows), start=1):
        if len(cells) != len(fields):
            problem(f"{ws.title} row {r}: {len(cells)} cells, {len(fields)} fields")
            continue
        for cell, field in zip(cells, fields):
            where = f"{ws.title}!{cell.coordinate} ({header[cell.column - 1]})"
            value = cell.value
            if r == 1:
                if not cell.font.b or value != field:
                    problem(f"{where}: header {value!r}, bold {cell.font.b}")
                continue
            counts["cells"] += 1
            if value is None:
                if field != "":
                    problem(f"{where}: empty, the CSV has {field!r}")
            elif isinstance(value, datetime.datetime):
                counts["dates"] += 1
                if not cell.is_date or cell.number_format != "yyyy-mm-dd":
                    problem(f"{where}: date shown as {cell.number_format}")
                if value.time() != datetime.time(0) or value.date().isoformat() != field:
                    problem(f"{where}: date {value}, the CSV has {field!r}")
            elif isinstance(value, (int, float)):
                counts["numbers"] += 1
                if cell.data_type != "n" or value != int(value) or str(int(value)) != field:
                    problem(f"{where}: number {value!r}, the CSV has {field!r}")
            elif isinstance(value, str):
                counts["strings"] += 1
                counts["texts"].add(value)
                if cell.data_type != "s" or value != field:
                    problem(f"{where}: string {value!r} ({cell.data_type}), the CSV has {field!r}")
            else:
                problem(f"{where}: a {type(value).__name__}")


def main():
    workbook, folder, texts = sys.argv[1], sys.argv[2], sys.argv[3:]
    with zipfile.ZipFile(workbook) as z:
        for name in z.namelist():
            if name.startswith("xl/worksheets/") and b"<f>" in z.read(name):
                problem(f"{name}: holds a formula")
    wb = openpyxl.load_workbook(workbook)
    if wb.sheetnames != ["rentals", "recalls", "sales", "districts"]:
        problem(f"sheets {wb.sheetnames}")
    counts = {"cells": 0, "dates": 0, "numbers": 0, "strings": 0, "texts": set()}
    for db in ("rentals", "recalls", "sales"):
        with open(f"{folder}/{db}.csv", newline="", encoding="utf-8") as f:
            check_sheet(wb[db], list(csv.reader(f)), counts)
    for text in texts:
        if text not in counts["texts"]:
            problem(f"{text!r} is not a string cell")
    districts = wb["districts"]
    for code, name in districts.iter_rows(min_row=2, values_only=True):
        print(f"district {code}|{name}")
    print(f"{counts['cells']} cells: {counts['numbers']} numbers, {counts['dates']} dates, "
          f"{counts['strings']} strings; {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
