#pragma once

#include "printing/designer/DesignerDocument.h"
#include "printing/designer/ExpressionEditor.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QRectF>

#include <vector>


// The page at true scale (1 mm on the template is 1 mm on the screen at 100 %),
// rulers in millimetres, the bands stacked under their captions, and the objects
// drawn by the engine's own renderer with their expressions as text.
class DesignerCanvas : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit DesignerCanvas(DesignerDocument* document, QWidget* parent = nullptr);

    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    bool snap() const { return m_snap; }
    void setSnap(bool snap) { m_snap = snap; }
    double gridStep() const { return m_grid; }
    void setGridStep(double mm);
    // The distance one arrow key moves: the grid step with snapping, else 0.1 mm.
    double keyStep() const { return m_snap ? m_grid : 0.1; }

    // Insert mode: the next click on a band places an object of this kind there.
    void beginInsert(ObjectKind kind);
    bool inserting() const { return m_inserting; }

    // Band rectangle in design millimetres (from the sheet's top-left corner).
    QRectF bandRect(int band) const;
    // Viewport pixels <-> design millimetres.
    QPointF toMm(QPointF pixel) const;
    QPointF toPixel(QPointF mm) const;
    // The band under a design point, -1 when none (captions belong to their band).
    int bandAt(QPointF mm) const;
    ObjectRef objectAt(QPointF mm) const;

    // What a drop of a field does, also reachable without a drag for tests.
    ObjectRef dropField(QPointF pixel, const QString& expression);

    // Objects drawn in red: those that would print blank (unknown fields, missing
    // pictures).
    void setMarked(const QList<ObjectRef>& marked);
    const QList<ObjectRef>& marked() const { return m_marked; }

    // The columns the in-place editor checks names against.
    void setFields(const std::vector<ReportDataset>* fields) { m_fields = fields; }
    // In-place editing of a text's or barcode's content (also a double-click on
    // it): Ctrl+Enter or leaving the editor keeps the text, Escape drops it.
    bool beginEdit(ObjectRef ref);
    ExpressionEdit* editor() const { return m_editor; }
    void finishEdit(bool keep);
    // Moving objects snaps their edges and centres to those of the band's other
    // objects within a few pixels (before the grid).
    bool snapToObjects() const { return m_snapObjects; }
    void setSnapToObjects(bool on) { m_snapObjects = on; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    enum class Drag
    {
        None,
        Move,
        Resize,
        BandHeight,
        Rubber,
    };
    double pixelsPerMm() const;
    double snapValue(double mm) const;
    QSizeF sheetSize() const;
    void updateScrollBars();
    void paintRulers(QPainter& painter);
    void paintBand(QPainter& painter, int band);
    int handleAt(QPointF pixel) const; // 0..7 of the single selected object, -1 none
    QRectF handleRect(const QRectF& box, int handle) const;
    QRectF resizedBox() const;
    int bandBottomAt(QPointF mm) const;
    // The shift that brings `box` (band millimetres) onto the nearest edge or centre
    // of another object of `band` on each axis; records the guides to draw.
    QPointF objectSnap(const QRectF& box, int band, const QList<ObjectRef>& moving,
                       bool* snappedX, bool* snappedY);

    DesignerDocument* m_document;
    double m_zoom = 1.0;
    bool m_snap = true;
    double m_grid = 1.0;
    bool m_inserting = false;
    ObjectKind m_insertKind = ObjectKind::Text;

    Drag m_drag = Drag::None;
    QPointF m_pressMm;
    QPointF m_currentMm;
    int m_handle = -1;
    int m_dragBand = -1;
    QPointF m_delta;
    QList<ObjectRef> m_marked;
    const std::vector<ReportDataset>* m_fields = nullptr;
    QPointer<ExpressionEdit> m_editor;
    ObjectRef m_editing;
    bool m_snapObjects = true;
    bool m_altHeld = false; // Alt while dragging: no snapping to objects
    QList<QLineF> m_guides; // band millimetres, of the band being dragged in
    int m_guideBand = -1;
};

inline const QColor kMarkedColor(0xD0, 0x10, 0x10);

inline constexpr int kRulerPixels = 22;
inline constexpr double kBandCaptionMm = 5;
inline constexpr double kSheetGapMm = 6;
