/*
 * Shows, replaces and clears one picture kept as bytes in a tb_Setting column, whose name the
 * subclass supplies. FormShow takes the bytes from the database and btnSelectClick from a file;
 * both run them through DecodePicture before showPicture puts them in the preview. Saving writes
 * m_bytes, not the decoded image, so nothing is encoded again. m_loaded ties saving to loading:
 * btnSaveClick refuses while the last load has failed.
 */
#include "settings/PictureFrm.h"

#include "storage/Clock.h"
#include "ui/AppGlobals.h"
#include "ui/FileDialogHelper.h"
#include "storage/DbHelper.h"
#include "grids/WidgetHelper.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTime>
#include <QVBoxLayout>

namespace {

// FormShow compares the label with these two texts to recognise its own complaints, so they must
// be set unaltered, with nothing appended.
const QString kLoadFailed = QStringLiteral("提示: 读取失败，请关闭窗口后重新打开");
const QString kSaveBlocked = QStringLiteral("提示: 读取失败，不能保存，请关闭窗口后重新打开");

} // namespace

QImage DecodePicture(const QByteArray& bytes, QString* why)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format is detected from the content, as a buffer has no file name: a GIF renamed to .png
    // is refused here.
    const QByteArray format = reader.format();
    if (format != "jpeg" && format != "png") {
        if (why)
            *why = QStringLiteral("提示: 只能使用 JPEG 或 PNG 图片");
        return {};
    }
    // Asked before read(), so that the dimensions are at hand for the message when decoding fails.
    const QSize size = reader.size();
    QImage image = reader.read();
    if (image.isNull() && why) {
        // The picture support refuses pictures whose pixels would not fit its
        // allocation limit; a file that small in bytes is a crafted one.
        const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
        // Four bytes are reckoned per pixel, in 64 bits so that large dimensions do not overflow.
        // With a limit of 256 MB (268435456 bytes), 10000×7000 needs 280000000 and is reported as
        // too large, while a failed 8000×8000 picture needs 256000000 and counts as damaged. A
        // limit of 0 means no limit.
        if (size.isValid() && limit > 0 && qint64(size.width()) * size.height() * 4 > limit)
            *why = QStringLiteral("提示: 图片太大（%1×%2 像素），不能使用")
                       .arg(size.width())
                       .arg(size.height());
        else
            *why = QStringLiteral("提示: 图片已损坏，无法读取");
    }
    return image;
}

void TPictureView::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // Releasing outside the label cancels the click, as with a button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

TfrmPicture::TfrmPicture(QWidget* parent, const QString& column)
    : TfrmBase(parent), m_column(column)
{
    resize(460, 420);

    Image1 = new TPictureView(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setScaledContents(true);
    Image1->setMinimumSize(200, 200);
    Image1->setCursor(Qt::PointingHandCursor);
    connect(Image1, &TPictureView::clicked, this, &TfrmPicture::btnSelectClick);
    auto* preview = new QGroupBox(QStringLiteral("预览"), this);
    auto* previewLayout = new QVBoxLayout(preview);
    previewLayout->addWidget(Image1);

    auto* edit = new QGroupBox(QStringLiteral("编辑"), this);
    edtPic = new QLineEdit(edit);
    edtPic->setObjectName(QStringLiteral("edtPic"));
    btnSelect = new QPushButton(QStringLiteral("..."), edit);
    btnSelect->setObjectName(QStringLiteral("btnSelect"));
    // Enter saves, whichever button was used last; Space presses the focused one.
    btnSelect->setAutoDefault(false);
    btnSelect->setFixedWidth(32);
    SetButtonShortcut(btnSelect, QKeySequence::Open);
    connect(btnSelect, &QPushButton::clicked, this, &TfrmPicture::btnSelectClick);
    lblMsg = new QLabel(QStringLiteral("提示"), edit);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setStyleSheet(QStringLiteral("color: red;"));
    btnSave = new QPushButton(QStringLiteral("保存"), edit);
    SetButtonShortcut(btnSave, QKeySequence::Save);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setDefault(true);
    connect(btnSave, &QPushButton::clicked, this, &TfrmPicture::btnSaveClick);
    btnDelete = new QPushButton(QStringLiteral("删除"), edit);
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    btnDelete->setAutoDefault(false);
    SetButtonShortcut(btnDelete, QKeySequence(Qt::CTRL | Qt::Key_D));
    connect(btnDelete, &QPushButton::clicked, this, &TfrmPicture::btnDeleteClick);

    auto* editLayout = new QGridLayout(edit);
    editLayout->addWidget(new QLabel(QStringLiteral("图片"), edit), 0, 0);
    editLayout->addWidget(edtPic, 0, 1);
    editLayout->addWidget(btnSelect, 0, 2);
    editLayout->addWidget(lblMsg, 1, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnDelete);
    editLayout->addLayout(buttons, 2, 0, 1, 3);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(preview, 1);
    layout->addWidget(edit);
}

// The one place that changes m_bytes, so that what is saved matches what is previewed. Empty bytes
// with a null image clear both.
void TfrmPicture::showPicture(const QByteArray& bytes, const QImage& image)
{
    m_bytes = bytes;
    if (image.isNull())
        Image1->clear();
    else
        Image1->setPixmap(QPixmap::fromImage(image));
}

// Every showing replaces an unsaved selection by the stored picture. When the
// load fails the preview may hold an abandoned selection; saving waits for a load
// that works, so that it never replaces the stored picture by mistake.
void TfrmPicture::FormShow()
{
    DbQuery query;
    // A column name cannot be bound as a parameter, so it is put into the text; the row id is
    // bound.
    m_loaded = GetQuery(
        query, QStringLiteral("select %1 from tb_Setting where id = ?").arg(m_column), {1});
    if (!m_loaded) {
        lblMsg->setText(kLoadFailed);
        return;
    }
    // Only a complaint about a failed load is reset, since this load worked. Other messages, such
    // as the result of a save, stay.
    if (lblMsg->text() == kLoadFailed || lblMsg->text() == kSaveBlocked)
        lblMsg->setText(QStringLiteral("提示"));
    if (query.rowCount() == 0)
        return;
    const QVariant value = query.value(0, 0);
    const QByteArray bytes = value.isNull() ? QByteArray() : value.toByteArray();
    // NULL and a zero-length value both count as no picture.
    if (bytes.isEmpty()) {
        showPicture({}, {});
        return;
    }
    const QImage image = DecodePicture(bytes);
    if (image.isNull()) {
        lblMsg->setText(QStringLiteral("提示: 已保存的图片无法识别"));
        return;
    }
    showPicture(bytes, image);
}

void TfrmPicture::btnSelectClick()
{
    const QString path = GetOpenFileName(this, QString(), QString(),
                                         QStringLiteral("图像文件 (*.jpg *.jpeg *.png)"));
    if (path.isEmpty())
        return;
    if (!QFileInfo(path).isFile()) {
        lblMsg->setText(QStringLiteral("提示: 图片不存在"));
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        lblMsg->setText(QStringLiteral("提示: 图片无法读取 ") + file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    QString why;
    const QImage image = DecodePicture(bytes, &why);
    // Returning before showPicture leaves the former picture and path in place, so a refused file
    // costs the user nothing already selected.
    if (image.isNull()) {
        lblMsg->setText(why);
        return;
    }
    edtPic->setText(path);
    showPicture(bytes, image);
    lblMsg->setText(QStringLiteral("提示")); // an earlier complaint no longer holds
}

void TfrmPicture::btnSaveClick()
{
    if (!m_loaded) {
        lblMsg->setText(kSaveBlocked);
        return;
    }
    if (m_bytes.isEmpty()) {
        lblMsg->setText(QStringLiteral("提示: 请选择图片"));
        return;
    }
    // The buffer works directly on m_bytes, which must stay unchanged until the update is done.
    QBuffer stream(&m_bytes);
    // ExecUpdateBlob takes exactly the one blob parameter; the row number is fixed.
    const bool saved =
        ExecUpdateBlob(QStringLiteral("update tb_Setting set %1 = :%1 where id = 1").arg(m_column),
                       m_column, &stream);
    // The time is appended to success and failure alike and comes from AppClock, not straight from
    // the system clock.
    const QString time = AppClock().now().time().toString(TimeFormat);
    lblMsg->setText(
        (saved ? QStringLiteral("提示: 保存成功 ") : QStringLiteral("提示: 保存失败 ")) + time);
}

void TfrmPicture::btnDeleteClick()
{
    if (!ExecUpdate(QStringLiteral("update tb_Setting set %1 = null where id = ?").arg(m_column),
                    {1})) {
        lblMsg->setText(QStringLiteral("提示: 删除失败"));
        return;
    }
    // Reached only after the update worked. Emptying m_bytes also makes a following save ask for a
    // picture instead of writing the deleted one back.
    showPicture({}, {});
    lblMsg->setText(QStringLiteral("提示: 删除成功"));
}
