"""Edits a workbook of qvdata with openpyxl as a user would in a spreadsheet.

usage: edit_workbook.py IN OUT SHEET

On sheet SHEET: the price of the third property (row 4) becomes 45000, the
fifth property (row 6) is deleted, and a copy of the first property (row 2)
is added after the last row. Every other cell is left as it is; the copy keeps
each cell's type and number format, so a text stays a text.
"""
import sys

import openpyxl


def main():
    source, target, sheet = sys.argv[1:4]
    wb = openpyxl.load_workbook(source)
    ws = wb[sheet]
    header = [c.value for c in ws[1]]
    price = header.index("price") + 1
    ws.cell(row=4, column=price).value = 45000
    ws.delete_rows(6)
    last = ws.max_row + 1
    for cell in ws[2]:
        copy = ws.cell(row=last, column=cell.column)
        copy.value = cell.value
        copy.data_type = cell.data_type  # a text that begins with "=" is no formula
        copy.number_format = cell.number_format
    wb.save(target)


if __name__ == "__main__":
    main()
