#pragma once

#include "grids/SheetWriter.h"

class DataGridView;

// Everything a view shows as one table for a spreadsheet: the captions of the
// visible columns in display order, then the rows as the grid shows them with
// every group and record expanded. A group row carries its text in the first
// cell; below a record with detail records come a row of the detail captions and
// the detail records, both shifted one cell to the right. Values keep their
// type: numbers stay numbers, texts stay texts.
SheetTable GridSheetTable(const DataGridView& view);
