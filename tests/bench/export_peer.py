#!/usr/bin/python3
# Benchmark peer of qvdata's export: the same rows from the same nine files, written with Python's own modules.
"""export_peer.py FORMAT DIRECTORY OUTPUT

Reads the nine database files, QVCONFIG.DAT and District.DTA of DIRECTORY as
qvdata does (the record layouts decoded with struct, the text from code page
437 with NUL as U+2400, the dates read in the configured order) and writes the
rows of Rentals, Re-calls and Sales as `qvdata export --format FORMAT` writes
them: csv (a folder OUTPUT of rentals.csv, recalls.csv, sales.csv, through the
csv module), jsonl (the json module, one object a row), sqlite (the sqlite3
module: the same tables, the same pragmas, one transaction, the index built
after the rows) or xlsx (xlsxwriter in its constant-memory mode: the same
sheets and cells). Like qvdata, every output is written under a temporary
name, made durable with fsync, renamed into place, and the folder made durable.

Only Python's standard library and xlsxwriter (python3-xlsxwriter) are used.
The configuration table of the SQLite export (some fifty rows) is left out.
"""
import csv
import datetime
import json
import os
import sqlite3
import struct
import sys

DATABASES = (("rentals", "RENT"), ("recalls", "RECL"), ("sales", "SALE"))

INDEX = struct.Struct("<hhBBBBBBc9ccB")
MAIN = struct.Struct("<hHHHii6h7c9s9s9s61s61s27s27s28s49s")
COMMENT = struct.Struct("<B61s61s61sh")

INDEX_COLUMNS = ["record_no", "age_years", "area_code", "price_code", "bedrooms", "recall_month",
                 "recall_year", "district", "property_type"] + \
                ["feature_flag%d" % i for i in range(1, 10)] + ["furnishing", "deleted"]
MAIN_COLUMNS = ["main_record_no", "numeric1", "numeric2", "floor_area", "price", "comment_record_no"] + \
               ["extra_link%d" % i for i in range(1, 7)] + \
               ["floors", "feature1_detail", "feature3_detail", "feature5_detail", "feature9_detail_a",
                "feature9_detail_b", "feature2_detail", "entry_date", "available_date", "view",
                "rooms_line1", "rooms_line2", "lease_text", "fee_text", "building_name", "address"]
MAIN_CAPACITY = [8, 8, 8, 60, 60, 26, 26, 27, 48]
COMMENT_COLUMNS = ["comment_in_use", "remark1", "remark2", "remark3", "comment_main_record_no"]
COLUMNS = ["database"] + INDEX_COLUMNS + MAIN_COLUMNS + COMMENT_COLUMNS + \
          ["district_name", "entry_date_iso", "available_date_iso", "area_unit"]
INTEGER = set(INDEX_COLUMNS[:8] + ["deleted"] + MAIN_COLUMNS[:12] +
              ["comment_in_use", "comment_main_record_no"])
ISO_DATES = ("entry_date_iso", "available_date_iso")

# The PC's glyphs of the control range and DEL; the codec has the upper half.
GLYPHS = {0: 0x2400, 0x7F: 0x2302}
GLYPHS.update(zip(range(1, 32), (
    0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A,
    0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192,
    0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC)))


def text(raw):
    return raw.decode("cp437").translate(GLYPHS)


def short(raw, capacity):
    return text(raw[1:1 + min(raw[0], capacity)])


DAYS = (31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31)


def iso(date, european):
    if len(date) != 8 or date[2] != "/" or date[5] != "/" or date == "00/00/00":
        return None
    digits = date[0:2] + date[3:5] + date[6:8]
    if not (digits.isascii() and digits.isdigit()):
        return None
    first, second, yy = int(date[0:2]), int(date[3:5]), int(date[6:8])
    day, month = (first, second) if european else (second, first)
    year = 1900 + yy if yy >= 80 else 2000 + yy
    if month < 1 or month > 12:
        return None
    leap = year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)
    if day < 1 or day > (29 if month == 2 and leap else DAYS[month - 1]):
        return None
    return "%04d-%02d-%02d" % (year, month, day)


def files_by_name(directory):
    return {name.upper(): os.path.join(directory, name) for name in os.listdir(directory)}


def read(path):
    with open(path, "rb") as f:
        return f.read()


def rows(directory, key, prefix, european, unit, districts):
    files = files_by_name(directory)
    index = read(files[prefix + "INDX.DTA"])
    main = read(files[prefix + "MAIN.DTA"])
    comment = read(files[prefix + "COMM.DTA"])
    comments = list(COMMENT.iter_unpack(comment))
    for i, m in zip(INDEX.iter_unpack(index), MAIN.iter_unpack(main)):
        row = [key]
        row.extend(i[0:8])
        row.extend(text(c) for c in i[8:19])
        row.append(i[19])
        row.extend(m[0:12])
        row.extend(text(c) for c in m[12:19])
        strings = [short(s, n) for s, n in zip(m[19:28], MAIN_CAPACITY)]
        row.extend(strings)
        c = comments[m[5]]
        row.append(c[0])
        row.extend(short(r, 60) for r in c[1:4])
        row.append(c[4])
        row.append(districts.get(i[7]))
        row.append(iso(strings[0], european))
        row.append(iso(strings[1], european))
        row.append(unit)
        yield row


def sources(directory):
    files = files_by_name(directory)
    config = read(files["QVCONFIG.DAT"])
    european, unit = config[105] == ord("Y"), "m2" if config[106] == ord("Y") else "ft2"
    districts = {}
    if "DISTRICT.DTA" in files:
        names = read(files["DISTRICT.DTA"])
        for d in range(min(len(names) // 29, 28)):
            districts[d + 1] = short(names[d * 29:(d + 1) * 29], 28)
    return european, unit, districts


def durable(temporary, path):
    fd = os.open(temporary, os.O_RDONLY)
    os.fsync(fd)
    os.close(fd)
    os.rename(temporary, path)
    folder = os.open(os.path.dirname(os.path.abspath(path)), os.O_RDONLY)
    os.fsync(folder)
    os.close(folder)


def temporary_for(path):
    folder, base = os.path.split(os.path.abspath(path))
    return os.path.join(folder, ".%s.peer%d" % (base, os.getpid()))


def export_csv(directory, output, european, unit, districts):
    os.makedirs(output, exist_ok=True)
    for key, prefix in DATABASES:
        path = os.path.join(output, key + ".csv")
        temporary = temporary_for(path)
        with open(temporary, "w", newline="", encoding="utf-8") as f:
            writer = csv.writer(f, lineterminator="\n")
            writer.writerow(COLUMNS)
            writer.writerows(rows(directory, key, prefix, european, unit, districts))
        durable(temporary, path)


def export_jsonl(directory, output, european, unit, districts):
    temporary = temporary_for(output)
    with open(temporary, "w", encoding="utf-8") as f:
        for key, prefix in DATABASES:
            for row in rows(directory, key, prefix, european, unit, districts):
                f.write(json.dumps(dict(zip(COLUMNS, row)), ensure_ascii=False, separators=(",", ":")))
                f.write("\n")
    durable(temporary, output)


def export_sqlite(directory, output, european, unit, districts):
    temporary = temporary_for(output)
    db = sqlite3.connect(temporary, isolation_level=None)
    db.execute("PRAGMA journal_mode = OFF")
    db.execute("PRAGMA synchronous = OFF")
    db.execute("BEGIN")
    db.execute("CREATE TABLE districts (code INTEGER PRIMARY KEY, name TEXT)")
    db.execute("CREATE TABLE config (key TEXT PRIMARY KEY, value, section TEXT)")
    columns = ", ".join("%s %s" % (c, "INTEGER" if c in INTEGER else "TEXT") for c in COLUMNS)
    marks = ", ".join("?" * len(COLUMNS))
    for key, prefix in DATABASES:
        db.execute("CREATE TABLE %s (%s)" % (key, columns))
        db.executemany("INSERT INTO %s VALUES (%s)" % (key, marks),
                       rows(directory, key, prefix, european, unit, districts))
        db.execute("CREATE INDEX %s_district_price ON %s (district, price)" % (key, key))
    db.executemany("INSERT INTO districts VALUES (?, ?)", sorted(districts.items()))
    db.execute("COMMIT")
    db.close()
    durable(temporary, output)


def export_xlsx(directory, output, european, unit, districts):
    import xlsxwriter
    temporary = temporary_for(output)
    workbook = xlsxwriter.Workbook(temporary, {"constant_memory": True,
                                               "tmpdir": os.path.dirname(os.path.abspath(output))})
    bold = workbook.add_format({"bold": True})
    date = workbook.add_format({"num_format": "yyyy-mm-dd"})

    def begin(name, headers, dates):
        sheet = workbook.add_worksheet(name)
        for c, h in enumerate(headers):
            sheet.set_column(c, c, max(len(h) + 3, 12) if c in dates else len(h) + 3)
        sheet.freeze_panes(1, 0)
        for c, h in enumerate(headers):
            sheet.write_string(0, c, h, bold)
        return sheet

    dates = {COLUMNS.index(c) for c in ISO_DATES}
    for key, prefix in DATABASES:
        sheet = begin(key, COLUMNS, dates)
        r = 0
        for row in rows(directory, key, prefix, european, unit, districts):
            r += 1
            for c, v in enumerate(row):
                if v is None:
                    continue
                if c in dates:
                    sheet.write_datetime(r, c, datetime.date.fromisoformat(v), date)
                elif isinstance(v, int):
                    sheet.write_number(r, c, v)
                else:
                    sheet.write_string(r, c, v)
        sheet.autofilter(0, 0, r, len(COLUMNS) - 1)
    sheet = begin("districts", ["code", "name"], set())
    for r, (code, name) in enumerate(sorted(districts.items()), start=1):
        sheet.write_number(r, 0, code)
        sheet.write_string(r, 1, name)
    sheet.autofilter(0, 0, len(districts), 1)
    workbook.close()
    durable(temporary, output)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("csv", "jsonl", "sqlite", "xlsx"):
        sys.exit(__doc__)
    form, directory, output = sys.argv[1:]
    european, unit, districts = sources(directory)
    globals()["export_" + form](directory, output, european, unit, districts)


if __name__ == "__main__":
    main()
