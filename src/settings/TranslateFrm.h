#pragma once

#include "ui/BaseFrm.h"

class QLabel;
class QPushButton;
class QTableWidget;

// "更改界面文字": the designed texts of tb_Translate (row 1) beside the texts shown
// instead (row 2), which the user edits here. The changes reach the other windows
// at their next creation, so this window itself is never translated.
class TfrmTranslate : public TfrmBase
{
    Q_OBJECT

public:
    explicit TfrmTranslate(QWidget* parent = nullptr);

protected:
    void FormShow() override;

private:
    void LoadTexts();
    void sgDblClickCell(int row, int column);
    void btnSaveClick();

    // Columns 1 to 3 of a row are red while its new text differs from the old one.
    // While the new text is being typed its cell is left alone: changing the
    // cell would reload the editor and lose the keystroke.
    void MarkRow(int row, const QString& newText, bool editing = false);
    void MarkAllRows();

    QLabel* lblTips = nullptr;
    QTableWidget* sg = nullptr;
    QLabel* lblMsgEdit = nullptr;
    QPushButton* btnSave = nullptr;
    bool m_marking = false;
};
