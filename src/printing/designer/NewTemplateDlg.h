#pragma once

#include <QDialog>
#include <QList>
#include <QPageSize>
#include <QString>

#include <functional>

class QComboBox;
class QLineEdit;

// A paper the page settings offer: the agency's usual forms, then those the
// default printer reports.
struct PaperChoice
{
    QString name;
    double width;  // millimetres, portrait
    double height;
};
// The usual forms come first and always; the printer's papers follow, except
// those of a size already listed.
QList<PaperChoice> PaperChoices();
// The same list for a printer's sizes (portrait or not; nearly equal sizes count
// as one).
QList<PaperChoice> PaperChoicesWith(const QList<QPageSize>& printerSizes, const QString& printer);

// Window "新建模板": the new template's name, its paper and orientation.
class TfrmNewTemplate : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmNewTemplate(QWidget* parent = nullptr);

    QLineEdit* edtName;
    QComboBox* cbbPaper;
    QComboBox* cbbOrientation;

    // The file written on OK; empty before.
    const QString& createdPath() const { return m_path; }
    const QList<PaperChoice>& papers() const { return m_papers; }

public slots:
    void accept() override;

private:
    QList<PaperChoice> m_papers;
    QString m_path;
};

// Tests: receives each new-template window instead of its modal loop.
void SetNewTemplateHandler(std::function<void(TfrmNewTemplate&)> handler);

// 模板管理 → 新建模板: asks for name and paper, writes a blank template with the
// standard bands into the template folder and opens it in the designer. Answers
// the new file's path, empty when cancelled. `afterPrint` and `previewReceipt`
// are handed to the designer.
QString NewTemplate(QWidget* parent, const std::function<void()>& afterPrint = {},
                    const QString& previewReceipt = {});
