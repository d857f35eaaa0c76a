#pragma once

#include "ui/BaseFrm.h"

#include <QByteArray>
#include <QImage>
#include <QLabel>

class QLineEdit;
class QPushButton;

// Decodes the bytes of a picture file as the picture windows accept it: JPEG or
// PNG; a null image for anything else, with the reason a user can act on in
// `why` (another format, too many pixels, damaged).
QImage DecodePicture(const QByteArray& bytes, QString* why = nullptr);

// The preview of a picture window: a label that reports clicks.
class TPictureView : public QLabel
{
    Q_OBJECT

public:
    explicit TPictureView(QWidget* parent = nullptr) : QLabel(parent) {}

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A window maintaining one picture column of settings row 1 (the receipt's logo or
// QR code). The picture is kept as the bytes of the chosen file, so what is stored
// is exactly what was chosen; JPEG and PNG are accepted, both of which the receipt
// printing decodes.
class TfrmPicture : public TfrmBase
{
    Q_OBJECT

public:
    TPictureView* Image1 = nullptr;
    QLineEdit* edtPic = nullptr;
    QPushButton* btnSelect = nullptr;
    QLabel* lblMsg = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnDelete = nullptr;

protected:
    // `column` is a fixed identifier of tb_Setting chosen by the subclass.
    TfrmPicture(QWidget* parent, const QString& column);

    void FormShow() override;

private:
    void btnSelectClick();
    void btnSaveClick();
    void btnDeleteClick();
    void showPicture(const QByteArray& bytes, const QImage& image);

    QString m_column;
    QByteArray m_bytes;    // of the picture in the preview; empty when there is none
    bool m_loaded = false; // the last load worked; saving waits for one that does
};
