#pragma once

#include "printing/ReportTemplate.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUndoStack>

// The template being designed, and every change to it as a command on its undo
// stack: the template never changes except through a command, so undo restores
// exactly what was there before.

// An object by its band (position in ReportTemplate::bands) and its place in the band.
struct ObjectRef
{
    int band = -1;
    int index = -1;
    auto operator<=>(const ObjectRef&) const = default;
};

enum class AlignMode
{
    Left,
    Right,
    Top,
    Bottom,
    SameWidth,  // as the first selected object
    SameHeight, // as the first selected object
    Center,     // centres on one vertical line, that of the selection's outer box
    Middle,     // centres on one horizontal line
};

// The box of an object in millimetres from its band's corner (lines as drawn: normalized).
QRectF ObjectBox(const ReportObject& object);

class DesignerDocument : public QObject
{
    Q_OBJECT

public:
    explicit DesignerDocument(QObject* parent = nullptr);

    // A missing file opens a new design (title, one master band on "d", page footer);
    // a file that cannot be read answers false and the reason.
    bool load(const QString& path, QString* error);
    // What the reader did not know in the file (it is kept and saved again).
    const QStringList& loadWarnings() const { return m_loadWarnings; }
    // What of the file a save cannot write back (comments inside texts and the
    // like); empty once the design has been saved.
    const QStringList& lostOnSave() const { return m_lostOnSave; }
    const QString& path() const { return m_path; }
    QString templateName() const; // the file name without ".fr3"

    const ReportTemplate& reportTemplate() const { return m_template; }
    const ReportObject* object(ObjectRef ref) const;
    QUndoStack* undoStack() { return &m_undo; }
    bool isModified() const { return !m_undo.isClean(); }

    const QList<ObjectRef>& selection() const { return m_selection; }
    void setSelection(const QList<ObjectRef>& selection);
    // The band new objects and pasted ones go to: that of the selection, else the
    // last band clicked.
    int currentBand() const;
    void setCurrentBand(int band);

    // Commands. Each answers false (and pushes nothing) when there is nothing to do.
    ObjectRef insertObject(int band, ReportObject object);
    ObjectRef insertNew(int band, ObjectKind kind, QPointF pos);
    ObjectRef insertField(int band, QPointF pos, const QString& expression);
    bool deleteSelection();
    // `merge` joins consecutive moves of the same selection into one undo step.
    bool moveSelection(double dx, double dy, bool merge = false);
    bool resizeSelection(double dw, double dh, bool merge = false);
    bool setObjectGeometry(ObjectRef ref, const QRectF& rect);
    bool changeObject(ObjectRef ref, const ReportObject& changed);
    bool setBandHeight(int band, double height, bool merge = false);
    bool setBandDataset(int band, const QString& dataset);
    // Band options and the group condition; the type and the objects stay.
    bool changeBand(int band, const ReportBand& changed);
    // A band of a type the template does not have yet, placed among the others in
    // printing order; answers its position, -1 when the type is there already.
    int addBand(BandType type);
    bool deleteBand(int band);
    // Moves a band one place up (-1) or down (+1) in the list.
    bool moveBand(int band, int step);
    bool alignSelection(AlignMode mode);
    // Equal gaps between three or more objects, from the first to the last in
    // that direction.
    bool distributeSelection(Qt::Orientation orientation);
    // The selection as a whole centred between its band's left and right edges
    // (horizontal) or its top and bottom (vertical).
    bool centerInBand(Qt::Orientation orientation);
    // Drawn last (on top of the others) or first.
    bool bringToFront();
    bool sendToBack();
    // A blank template: the standard bands on the given paper.
    static ReportTemplate NewTemplate(const QString& name, const ReportPage& page);
    // Back to the file as it was last saved; answers false when it cannot be read.
    bool revert(QString* error);
    // A page the reader would refuse (margins not smaller than the sheet) is refused.
    bool setPage(const ReportPage& page);

    // The selected objects as a template fragment, and pasting one into a band:
    // shifted by `offset` and renamed where their names are taken.
    QByteArray copySelection() const;
    bool paste(const QByteArray& data, int band, double offset);

    // Atomic: the old file stays whole until the new one is complete. Save as also
    // gives the report the new template's name, so that previews and print jobs
    // show it.
    bool save(QString* error);
    bool saveAs(const QString& path, QString* error);

    QString uniqueName(const QString& prefix) const;

signals:
    void changed();
    void selectionChanged();
    void pathChanged();

private:
    friend class TemplateCommand;
    void push(const QString& text, const ReportTemplate& after, const QList<ObjectRef>& selection,
              int mergeId = -1);
    void apply(const ReportTemplate& report, const QList<ObjectRef>& selection);
    bool validRef(ObjectRef ref) const;
    bool restack(bool front);

    ReportTemplate m_template;
    QString m_path;
    QStringList m_loadWarnings;
    QStringList m_lostOnSave;
    QUndoStack m_undo;
    QList<ObjectRef> m_selection;
    int m_currentBand = 0;
};

inline const QString kObjectsMimeType = QStringLiteral("application/x-tabiro-report-objects");
inline const QString kFieldMimeType = QStringLiteral("application/x-tabiro-report-field");
