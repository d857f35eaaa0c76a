/*
 * Edits the texts of tb_Translate in a grid that turns the table on its side: each text column
 * becomes a grid row, with the first record as old text and the second as new text. LoadTexts
 * fills the grid, and MarkRow colours the rows whose two texts differ. NewTextDelegate reports
 * typing and Enter from the cell editor, while itemChanged handles committed texts. m_marking is
 * shared by loading and marking to silence the handlers while code changes the items. Edits stay
 * in the grid until btnSaveClick writes them to the record with id 2 in one transaction.
 */
#include "settings/TranslateFrm.h"

#include "storage/DbHelper.h"
#include "grids/WidgetHelper.h"
#include "ui/DialogHelper.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

// The values index the headers list and the texts list in LoadTexts as well as the grid, so all
// three must change together. MarkRow also relies on ColField, ColOldText and ColNewText being
// adjacent.
enum GridColumn
{
    ColNumber = 0,
    ColField = 1,
    ColOldText = 2,
    ColNewText = 3,
    ColCount = 4
};

// Expects the name already in upper case. Loading and saving both use this test, so a column left
// out of the grid cannot be written either.
bool IsPictureColumn(const QString& upperName)
{
    return upperName == QLatin1String("LOGO") || upperName == QLatin1String("QRCODE");
}

// The column names reach SQL as identifiers; quoting keeps any spelling the
// table itself accepts.
QString QuotedIdentifier(QString name)
{
    // Inner quotes are doubled before the outer ones are added: a"b becomes "a""b".
    return QLatin1Char('"') + name.replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

// Editor of the new-text column: reports every keystroke so the row colour
// follows the typing, and Enter commits and hands on to the next row.
class NewTextDelegate : public QStyledItemDelegate
{
public:
    NewTextDelegate(QObject* parent, std::function<void(int, QLineEdit*)> edited,
                    std::function<void()> entered)
        : QStyledItemDelegate(parent), m_edited(std::move(edited)), m_entered(std::move(entered))
    {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            // A persistent index follows its cell when rows move and turns invalid when the row is
            // removed, which a reload does to all rows. A plain row number could then point at the
            // wrong row.
            const QPersistentModelIndex cell(index);
            // textChanged also fires when the delegate fills the new editor, so the colour is
            // right before the first key. With the editor as context, the connection ends with it.
            connect(line, &QLineEdit::textChanged, line, [this, cell, line] {
                if (cell.isValid())
                    m_edited(cell.row(), line);
            });
        }
        return editor;
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && object->isWidgetType()) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                auto* editor = static_cast<QWidget*>(object);
                // The order matters: the text is committed to the item first, then the editor
                // closes, and only then does the callback move to the next row, where a new editor
                // opens. Returning true keeps the base class from handling the same key again.
                emit commitData(editor);
                emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                m_entered();
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    std::function<void(int, QLineEdit*)> m_edited;
    std::function<void()> m_entered;
};

QLabel* RedLabel(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    label->setPalette(palette);
    return label;
}

} // namespace

TfrmTranslate::TfrmTranslate(QWidget* parent) : TfrmBase(parent)
{
    setObjectName(QStringLiteral("frmTranslate"));
    setWindowTitle(QStringLiteral("更改界面文字"));
    resize(820, 600);

    lblTips = RedLabel(QStringLiteral("lblTips"),
                       QStringLiteral("更改下面的文字后需要点【保存】按钮保存，"
                                      "然后重新打开软件才能看到更改结果！"),
                       this);
    lblTips->setWordWrap(true);

    sg = new QTableWidget(0, ColCount, this);
    sg->setObjectName(QStringLiteral("sg"));
    const QStringList headers{QStringLiteral("序号"), QStringLiteral("字段名"),
                              QStringLiteral("原文字（双击此列恢复右侧新文字）"),
                              QStringLiteral("新文字（该列可编辑）")};
    for (int column = 0; column < ColCount; ++column)
        sg->setHorizontalHeaderItem(column, new QTableWidgetItem(headers.at(column)));
    sg->setColumnWidth(ColNumber, 60);
    sg->setColumnWidth(ColOldText, 350);
    sg->setColumnWidth(ColNewText, 350);
    // The hidden column still carries the field name, which btnSaveClick reads back to find the
    // column to update.
    sg->setColumnHidden(ColField, true);
    sg->verticalHeader()->hide();
    sg->verticalHeader()->setMinimumSectionSize(1);
    sg->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    sg->verticalHeader()->setDefaultSectionSize(30);
    sg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    sg->setSelectionMode(QAbstractItemView::SingleSelection);
    sg->setSelectionBehavior(QAbstractItemView::SelectItems);
    // The new text is edited as soon as its cell is reached; the other columns
    // are not editable at all (their items say so).
    sg->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked |
                        QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::AnyKeyPressed);
    sg->setItemDelegateForColumn(
        ColNewText, new NewTextDelegate(
                        sg,
                        [this](int row, QLineEdit* editor) {
                            // The item still holds the text from before the typing, so the
                            // editor's text is passed in its place.
                            MarkRow(row, editor->text(), true);
                            const QTableWidgetItem* old = sg->item(row, ColOldText);
                            QPalette palette = editor->palette();
                            // The open editor covers its cell and does not take the item's colour,
                            // so it gets the colour through its own palette.
                            palette.setColor(QPalette::Text,
                                             old && old->text() != editor->text()
                                                 ? QColor(Qt::red)
                                                 : sg->palette().color(QPalette::Text));
                            editor->setPalette(palette);
                        },
                        [this] {
                            // On the last row nothing moves: with 5 rows and current row 4, next
                            // is 5 and fails the test.
                            const int next = sg->currentRow() + 1;
                            if (next < sg->rowCount())
                                sg->setCurrentCell(next, ColNewText);
                        }));
    // Typing colours the row by the editor's text. If the edit is then dropped with Escape, the
    // item never changes and itemChanged stays silent, so the colours are worked out again from
    // the items.
    connect(sg->itemDelegateForColumn(ColNewText), &QAbstractItemDelegate::closeEditor, this,
            [this] { MarkAllRows(); });
    connect(sg, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (m_marking || item->column() != ColNewText)
            return;
        // An emptied new text stands for the designed caption, which is shown again;
        // the setText comes back here and marks the row.
        const QTableWidgetItem* old = sg->item(item->row(), ColOldText);
        // With old text "保存" and new text of two blanks, setText puts "保存" back and the second
        // pass finds both equal. The last comparison lets a designed text that is itself blank go
        // on to MarkRow.
        if (old && item->text().trimmed().isEmpty() && item->text() != old->text()) {
            item->setText(old->text());
            return;
        }
        MarkRow(item->row(), item->text());
    });
    connect(sg, &QTableWidget::cellDoubleClicked, this, &TfrmTranslate::sgDblClickCell);

    lblMsgEdit = RedLabel(QStringLiteral("lblMsgEdit"), QStringLiteral("提示"), this);
    btnSave = new QPushButton(QStringLiteral("保存"), this);
    SetButtonShortcut(btnSave, QKeySequence::Save);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setAutoDefault(false);
    connect(btnSave, &QPushButton::clicked, this, &TfrmTranslate::btnSaveClick);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblMsgEdit, 1);
    bottom->addWidget(btnSave);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblTips);
    layout->addWidget(sg, 1);
    layout->addLayout(bottom);

    LoadTexts();
}

// Reads the table again, which drops edits that were not saved.
void TfrmTranslate::FormShow()
{
    LoadTexts();
}

// Rebuilds the grid from the table. Ordering by Id matters, as the records are told apart only by
// position: 0 is the designed text, 1 the new one. Without any record the grid stays empty.
void TfrmTranslate::LoadTexts()
{
    DbQuery query;
    GetQuery(query, QStringLiteral("select * from tb_Translate order by Id"));

    QList<int> columns; // the text columns of the table, in table order
    // Starts behind the first column, the record's id. With columns Id, A, LOGO, B the list
    // becomes 1, 3, so grid row 1 shows table column 3.
    for (int column = 1; column < query.columnCount(); ++column) {
        if (!IsPictureColumn(query.fieldNames().at(column).toUpper()))
            columns << column;
    }

    // While this is set, the itemChanged handler and MarkRow return at once, so neither works on
    // half-filled rows. It must be cleared before MarkAllRows, which would otherwise colour
    // nothing.
    m_marking = true;
    sg->setRowCount(0);
    if (query.rowCount() > 0)
        sg->setRowCount(int(columns.size()));
    for (int row = 0; row < sg->rowCount(); ++row) {
        const int column = columns.at(row);
        // No new text (no second row, or a column added later) means the designed one.
        const QString newText = query.rowCount() > 1 ? query.text(1, column) : QString();
        const QStringList texts{QString::number(row + 1), query.fieldNames().at(column).toUpper(),
                                query.text(0, column),
                                newText.isEmpty() ? query.text(0, column) : newText};
        for (int cell = 0; cell < ColCount; ++cell) {
            auto* item = new QTableWidgetItem(texts.at(cell));
            item->setTextAlignment(Qt::AlignVCenter |
                                   (cell == ColNumber ? Qt::AlignHCenter : Qt::AlignLeft));
            if (cell != ColNewText)
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            sg->setItem(row, cell, item);
        }
    }
    m_marking = false;
    MarkAllRows();
}

// Colours a row red when newText differs from the old text and removes the colour when they match.
// The text is a parameter because during typing it is not yet in the item. Setting a colour raises
// itemChanged, so m_marking is held meanwhile to stop the handler from calling back in here.
void TfrmTranslate::MarkRow(int row, const QString& newText, bool editing)
{
    const QTableWidgetItem* old = sg->item(row, ColOldText);
    if (!old || m_marking)
        return;
    m_marking = true;
    // An empty variant clears the role, which gives the cell the table's normal colour again.
    const QVariant colour = newText != old->text() ? QVariant(QBrush(Qt::red)) : QVariant();
    // During typing the new-text cell is left out: changing its item would make the view refill
    // the open editor with the item's old text and undo the keystroke.
    for (int cell = ColField; cell <= (editing ? ColOldText : ColNewText); ++cell) {
        if (QTableWidgetItem* item = sg->item(row, cell))
            item->setData(Qt::ForegroundRole, colour);
    }
    m_marking = false;
}

void TfrmTranslate::MarkAllRows()
{
    for (int row = 0; row < sg->rowCount(); ++row) {
        if (const QTableWidgetItem* item = sg->item(row, ColNewText))
            MarkRow(row, item->text());
    }
}

void TfrmTranslate::sgDblClickCell(int row, int column)
{
    // A double click here starts editing. On the other columns it restores the old text, and the
    // resulting itemChanged removes the red.
    if (column == ColNewText)
        return;
    const QTableWidgetItem* old = sg->item(row, ColOldText);
    QTableWidgetItem* target = sg->item(row, ColNewText);
    if (old && target)
        target->setText(old->text());
}

void TfrmTranslate::btnSaveClick()
{
    const QString failed = QStringLiteral("提示: 保存失败");
    // The field names come from the grid; only a name that is a text column of
    // the table itself gets into the statement.
    DbQuery table;
    // Fetches no records, just the current column names to check the grid's names against.
    if (!GetQuery(table, QStringLiteral("select * from tb_Translate limit 0"))) {
        lblMsgEdit->setText(failed); // reported; nothing can be saved into it
        return;
    }
    // Leaves out the id column, in step with the loop in LoadTexts that starts at 1.
    QStringList textColumns = table.fieldNames().mid(1);
    textColumns.removeIf([](const QString& name) { return IsPictureColumn(name.toUpper()); });

    // All texts or none, so that a failure leaves the texts as they were before.
    DbTransaction transaction;
    // Without an active transaction the loop is skipped and the failure message appears. Later,
    // the first failed row ends the loop in the same way.
    bool saved = transaction.isActive();
    for (int row = 0; saved && row < sg->rowCount(); ++row) {
        const QTableWidgetItem* fieldItem = sg->item(row, ColField);
        const QTableWidgetItem* oldItem = sg->item(row, ColOldText);
        const QTableWidgetItem* newItem = sg->item(row, ColNewText);
        const QString field = fieldItem ? fieldItem->text().trimmed() : QString();
        QString newText = newItem ? newItem->text().trimmed() : QString();
        if (field.isEmpty())
            continue;
        if (newText.isEmpty() && oldItem)
            newText = oldItem->text(); // an empty text restores the designed caption
        const auto column =
            std::find_if(textColumns.cbegin(), textColumns.cend(), [&](const QString& name) {
                // The grid holds the names in upper case, so case is ignored here. The statement
                // then uses the table's own spelling from the match.
                return name.compare(field, Qt::CaseInsensitive) == 0;
            });
        if (column == textColumns.cend()) {
            ShowErrorReport(QStringLiteral("btnSaveClick"),
                            QStringLiteral("界面文字表中没有此列：") + field);
            saved = false;
            break;
        }
        // No row changed means there is no new-text row to hold the text.
        saved = ExecAffected(QStringLiteral("update tb_Translate\r\nset %1 = ?\r\nwhere id = 2")
                                 .arg(QuotedIdentifier(*column)),
                             {newText}) > 0;
    }
    // A failed commit counts as a failed save too. Any earlier failure takes back the rows already
    // updated.
    if (saved)
        saved = transaction.commit();
    else
        transaction.rollback();
    lblMsgEdit->setText(saved ? QStringLiteral("提示: 保存成功，重新打开软件生效") : failed);
}
