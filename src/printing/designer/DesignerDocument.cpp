/*
 * Keeps one report template in memory and turns edits to it into undo steps. An edit method checks
 * its input, copies m_template, alters the copy and hands it to push() with the selection that
 * fits it. The undo stack runs the new command at once, and apply() installs template and
 * selection together, then signals. So code after a push() already sees the new template.
 * Positions in m_selection are plain indexes, so edits that shift bands or objects must remap
 * them. load() and saveAs() set the template directly, without an undo step.
 */
#include "printing/designer/DesignerDocument.h"

#include <QFileInfo>
#include <QSet>
#include <QUndoCommand>

#include <algorithm>
#include <cmath>

namespace {

// Commands merge only when their ids are equal, so a drag does not join a resize. The default id,
// -1, tells QUndoStack not to merge at all.
constexpr int kMoveId = 1;
constexpr int kResizeId = 2;
constexpr int kBandHeightId = 3;

ReportBand makeBand(BandType type, double height, const QString& dataset = QString())
{
    ReportBand band;
    band.type = type;
    band.height = height;
    band.dataset = dataset;
    return band;
}

// The design for a path that has no file yet. The page keeps the defaults of ReportTemplate,
// unlike NewTemplate(), which is given one.
ReportTemplate newDesign(const QString& name)
{
    ReportTemplate report;
    report.name = name;
    report.bands.push_back(makeBand(BandType::ReportTitle, 30));
    report.bands.push_back(makeBand(BandType::MasterData, 8, QStringLiteral("d")));
    report.bands.push_back(makeBand(BandType::PageFooter, 6));
    return report;
}

// The smallest box around all the given objects. Coordinates count from each object's own band, so
// objects of different bands are measured as if their bands lay on top of each other. The refs
// must be valid, since nothing is checked here; an empty list gives an empty box at 0,0.
QRectF outerBox(const ReportTemplate& report, const QList<ObjectRef>& refs)
{
    QRectF outer;
    // Without the flag the empty starting box would count as an object and pull the result to 0,0.
    // A line at 10,5 of 40 x 0 and a rectangle at 20,8 of 35 x 10 give left 10, top 5, right 55,
    // bottom 18.
    bool first = true;
    for (const ObjectRef& ref : refs) {
        // A line may have a negative width or height, which puts left beyond right. Normalizing
        // turns x 50, width -20 into left 30, right 50, so the minimum and maximum below compare
        // the true edges.
        const QRectF box = QRectF(report.bands[ref.band].objects[ref.index].x,
                                  report.bands[ref.band].objects[ref.index].y,
                                  report.bands[ref.band].objects[ref.index].width,
                                  report.bands[ref.band].objects[ref.index].height)
                               .normalized();
        // united() skips empty boxes, and lines are empty: join the corners instead.
        if (first)
            outer = box;
        else
            outer.setCoords(std::min(outer.left(), box.left()), std::min(outer.top(), box.top()),
                            std::max(outer.right(), box.right()),
                            std::max(outer.bottom(), box.bottom()));
        first = false;
    }
    return outer;
}

// The position of a type in AllBandTypes(), used by addBand() as its rank. A type that is not in
// that list ranks after all that are.
int printOrder(BandType type)
{
    const std::vector<BandType>& all = AllBandTypes();
    return int(std::find(all.begin(), all.end(), type) - all.begin());
}

QString prefixOf(ObjectKind kind)
{
    switch (kind) {
    case ObjectKind::Text:
        return QStringLiteral("txt");
    case ObjectKind::Picture:
        return QStringLiteral("pic");
    case ObjectKind::Line:
        return QStringLiteral("lin");
    case ObjectKind::Rect:
        return QStringLiteral("rct");
    case ObjectKind::Ellipse:
        return QStringLiteral("ell");
    case ObjectKind::Barcode:
        return QStringLiteral("bar");
    }
    // Reached only for a value outside the kinds listed above.
    return QStringLiteral("obj");
}

// Object names are told apart regardless of case.
QSet<QString> takenNames(const ReportTemplate& report)
{
    QSet<QString> taken;
    for (const ReportBand& band : report.bands) {
        for (const ReportObject& object : band.objects)
            taken.insert(object.name.toLower());
    }
    return taken;
}

// The prefix and the lowest number that gives a name not yet taken.
QString firstFreeName(const QString& prefix, const QSet<QString>& taken)
{
    // Ends because the set is finite. With txt1 and txt3 taken the answer is txt2: gaps are filled
    // before higher numbers are used.
    for (int n = 1;; ++n) {
        const QString name = prefix + QString::number(n);
        if (!taken.contains(name.toLower()))
            return name;
    }
}

} // namespace

// Holds the template before and after one change. Templates are small, so whole
// copies are cheap and make undo exact whatever the change was.
class TemplateCommand : public QUndoCommand
{
public:
    // The state before the change is read from the document here, so the command must be built
    // while m_template and m_selection still hold the old values. That is why the edit methods
    // work on a copy.
    TemplateCommand(DesignerDocument* document, const QString& text, ReportTemplate after,
                    QList<ObjectRef> selection, int mergeId)
        : QUndoCommand(text), m_document(document), m_before(document->m_template),
          m_after(std::move(after)), m_selectionBefore(document->m_selection),
          m_selectionAfter(std::move(selection)), m_id(mergeId)
    {}

    void undo() override { m_document->apply(m_before, m_selectionBefore); }
    void redo() override { m_document->apply(m_after, m_selectionAfter); }
    int id() const override { return m_id; }
    // The stack calls this on the previous command after the new one has already been applied, so
    // only the end state has to be taken over. m_before stays that of the first step: after moves
    // of 1 and 2 mm a single undo goes back 3 mm.
    bool mergeWith(const QUndoCommand* other) override
    {
        // The cast relies on the ids above being used by TemplateCommand alone. Another command
        // class on this stack needs ids of its own.
        const auto* next = static_cast<const TemplateCommand*>(other);
        // Only repeated steps on the same objects become one step.
        if (next->m_id != m_id || next->m_selectionBefore != m_selectionAfter)
            return false;
        m_after = next->m_after;
        m_selectionAfter = next->m_selectionAfter;
        // Back where it started: the stack drops the step, and with it the
        // modified mark when the start was the saved state.
        setObsolete(m_after == m_before);
        return true;
    }

private:
    DesignerDocument* m_document;
    ReportTemplate m_before;
    ReportTemplate m_after;
    QList<ObjectRef> m_selectionBefore;
    QList<ObjectRef> m_selectionAfter;
    int m_id;
};

QRectF ObjectBox(const ReportObject& object)
{
    return QRectF(object.x, object.y, object.width, object.height).normalized();
}

DesignerDocument::DesignerDocument(QObject* parent) : QObject(parent)
{
    // Each command holds two whole templates, so the limit also bounds memory. Qt accepts a limit
    // only while the stack is empty, which makes the constructor the place for it.
    m_undo.setUndoLimit(500);
}

// Reads into locals first, so a file that cannot be read leaves the open design, its path and its
// history as they were. A missing file counts as success and writes nothing to disk.
bool DesignerDocument::load(const QString& path, QString* error)
{
    ReportTemplate report;
    QStringList warnings;
    QStringList lost;
    if (!QFileInfo::exists(path)) {
        report = newDesign(QFileInfo(path).completeBaseName());
    } else if (!LoadTemplateFile(path, report, error, &warnings, &lost)) {
        return false;
    }
    m_loadWarnings = warnings;
    m_lostOnSave = lost;
    // The old commands hold copies of the previous template, and undoing one would bring that back
    // under the new path. Clearing also marks the stack clean, so isModified() answers false after
    // a load.
    m_undo.clear();
    m_path = path;
    m_template = report;
    m_selection.clear();
    m_currentBand = 0;
    emit pathChanged();
    emit changed();
    emit selectionChanged();
    return true;
}

// Only the ending ".fr3", in lower case, is cut: "a.b.fr3" gives "a.b", and a name with another
// ending stays whole.
QString DesignerDocument::templateName() const
{
    QString name = QFileInfo(m_path).fileName();
    if (name.endsWith(QStringLiteral(".fr3")))
        name.chop(4);
    return name;
}

// The band is tested before the index because the last test already reads bands[ref.band]. The
// default ref, -1 and -1, fails at once.
bool DesignerDocument::validRef(ObjectRef ref) const
{
    return ref.band >= 0 && ref.band < int(m_template.bands.size()) && ref.index >= 0 &&
           ref.index < int(m_template.bands[ref.band].objects.size());
}

// The pointer leads into m_template, and the next command replaces that. Copy the object if it is
// needed after a push().
const ReportObject* DesignerDocument::object(ObjectRef ref) const
{
    return validRef(ref) ? &m_template.bands[ref.band].objects[ref.index] : nullptr;
}

// Drops refs that do not exist and duplicates, and keeps the order. The edit methods rely on both:
// they index without checking, and an object listed twice would be moved twice. Order matters
// because the first object sets the current band and the size for SameWidth and SameHeight.
void DesignerDocument::setSelection(const QList<ObjectRef>& selection)
{
    QList<ObjectRef> valid;
    for (const ObjectRef& ref : selection) {
        if (validRef(ref) && !valid.contains(ref))
            valid << ref;
    }
    if (!valid.isEmpty())
        m_currentBand = valid.first().band;
    if (valid == m_selection)
        return;
    m_selection = valid;
    emit selectionChanged();
}

// The selection wins over the stored band. The stored one is clamped because undo and redo can
// shorten the band list without touching it. With no bands the answer is 0, which insertObject()
// and paste() then refuse.
int DesignerDocument::currentBand() const
{
    if (!m_selection.isEmpty())
        return m_selection.first().band;
    return std::clamp(m_currentBand, 0, std::max(0, int(m_template.bands.size()) - 1));
}

void DesignerDocument::setCurrentBand(int band)
{
    if (band < 0 || band >= int(m_template.bands.size()) || band == m_currentBand)
        return;
    m_currentBand = band;
    // The band page shows the current band: it must never edit another with the
    // values of the one it showed before.
    emit selectionChanged();
}

// The stack takes ownership of the command and calls its redo() before push() returns, so the
// change is made here and callers must not apply it themselves. A new push also discards steps
// that were undone.
void DesignerDocument::push(const QString& text, const ReportTemplate& after,
                            const QList<ObjectRef>& selection, int mergeId)
{
    m_undo.push(new TemplateCommand(this, text, after, selection, mergeId));
}

// Undo, redo and new edits all end here. The selection is set before the first signal, so a
// listener to changed() does not find refs that belong to the other template.
void DesignerDocument::apply(const ReportTemplate& report, const QList<ObjectRef>& selection)
{
    // The report's name follows the file (save as), not the undo history.
    const QString name = m_template.name;
    m_template = report;
    m_template.name = name;
    m_selection = selection;
    emit changed();
    emit selectionChanged();
}

QString DesignerDocument::uniqueName(const QString& prefix) const
{
    return firstFreeName(prefix, takenNames(m_template));
}

// Keeps the object's name if it is free, otherwise gives it the prefix of its kind and a number.
// The object goes to the end of the list, so it is drawn on top, and becomes the selection. A bad
// band answers the default ref, which object() turns into null.
ObjectRef DesignerDocument::insertObject(int band, ReportObject object)
{
    if (band < 0 || band >= int(m_template.bands.size()))
        return {};
    const QSet<QString> taken = takenNames(m_template);
    if (object.name.isEmpty() || taken.contains(object.name.toLower()))
        object.name = firstFreeName(prefixOf(object.kind), taken);
    ReportTemplate after = m_template;
    after.bands[band].objects.push_back(object);
    const ObjectRef ref{band, int(after.bands[band].objects.size()) - 1};
    push(QStringLiteral("插入 %1").arg(object.name), after, {ref});
    m_currentBand = band;
    return ref;
}

// Gives each kind a starting size in millimetres. The name stays empty on purpose, so that
// insertObject() picks one.
ObjectRef DesignerDocument::insertNew(int band, ObjectKind kind, QPointF pos)
{
    ReportObject object;
    object.kind = kind;
    object.x = pos.x();
    object.y = pos.y();
    switch (kind) {
    case ObjectKind::Text:
        object.width = 30;
        object.height = 6;
        object.text = QStringLiteral("文本");
        break;
    case ObjectKind::Picture:
        object.width = 20;
        object.height = 20;
        object.source = QStringLiteral("[s.Logo]");
        break;
    case ObjectKind::Line:
        object.width = 40;
        // A new line is horizontal, so its box has no height; code that joins boxes has to cope
        // with that, as outerBox() does.
        object.height = 0;
        break;
    case ObjectKind::Rect:
        object.width = 30;
        object.height = 10;
        break;
    case ObjectKind::Ellipse:
        object.width = 20;
        object.height = 12;
        break;
    case ObjectKind::Barcode:
        object.width = 22;
        object.height = 22;
        object.text = QStringLiteral("[d.mReceiptNo]");
        break;
    }
    return insertObject(band, object);
}

ObjectRef DesignerDocument::insertField(int band, QPointF pos, const QString& expression)
{
    ReportObject object;
    object.kind = ObjectKind::Text;
    object.x = pos.x();
    object.y = pos.y();
    object.width = 40;
    object.height = 6;
    object.text = expression;
    object.autoShrink = true;
    return insertObject(band, object);
}

// The new selection is empty, since the old positions would now point at other objects or past the
// end. Undo brings back the objects together with the old selection.
bool DesignerDocument::deleteSelection()
{
    if (m_selection.isEmpty())
        return false;
    ReportTemplate after = m_template;
    QList<ObjectRef> doomed = m_selection;
    // From the back, so that earlier positions stay valid.
    std::sort(doomed.begin(), doomed.end(), std::greater<>());
    for (const ObjectRef& ref : doomed)
        after.bands[ref.band].objects.erase(after.bands[ref.band].objects.begin() + ref.index);
    push(QStringLiteral("删除 %1 个对象").arg(doomed.size()), after, {});
    return true;
}

bool DesignerDocument::moveSelection(double dx, double dy, bool merge)
{
    if (m_selection.isEmpty() || (dx == 0 && dy == 0))
        return false;
    ReportTemplate after = m_template;
    for (const ObjectRef& ref : m_selection) {
        ReportObject& o = after.bands[ref.band].objects[ref.index];
        // Rounded to a thousandth of a millimetre, so that repeated small steps do not pile up
        // floating point error: 0.1 + 0.2 becomes 0.3 and not 0.30000000000000004. It also lets a
        // drag that returns to its start compare equal in mergeWith().
        o.x = std::round((o.x + dx) * 1000) / 1000;
        o.y = std::round((o.y + dy) * 1000) / 1000;
    }
    push(QStringLiteral("移动"), after, m_selection, merge ? kMoveId : -1);
    return true;
}

bool DesignerDocument::resizeSelection(double dw, double dh, bool merge)
{
    if (m_selection.isEmpty() || (dw == 0 && dh == 0))
        return false;
    ReportTemplate after = m_template;
    for (const ObjectRef& ref : m_selection) {
        ReportObject& o = after.bands[ref.band].objects[ref.index];
        o.width = std::round((o.width + dw) * 1000) / 1000;
        o.height = std::round((o.height + dh) * 1000) / 1000;
        // For a line the sign of width and height is its direction, so it may pass through zero.
        // Other kinds stop there: width 5 changed by -8 becomes 0.
        if (o.kind != ObjectKind::Line) {
            o.width = std::max(0.0, o.width);
            o.height = std::max(0.0, o.height);
        }
    }
    push(QStringLiteral("改变大小"), after, m_selection, merge ? kResizeId : -1);
    return true;
}

// Sets position and size from a rectangle that may have been dragged in any direction, and selects
// the object.
bool DesignerDocument::setObjectGeometry(ObjectRef ref, const QRectF& rect)
{
    const ReportObject* current = object(ref);
    if (!current)
        return false;
    ReportObject changed = *current;
    changed.x = rect.x();
    changed.y = rect.y();
    changed.width = rect.width();
    changed.height = rect.height();
    // A rectangle at x 50 of width -20 is stored as x 30, width 20. A line keeps the raw values,
    // because normalizing would lose which way it slopes.
    if (changed.kind != ObjectKind::Line) {
        const QRectF box = rect.normalized();
        changed.x = box.x();
        changed.y = box.y();
        changed.width = box.width();
        changed.height = box.height();
    }
    if (changed == *current)
        return false;
    ReportTemplate after = m_template;
    after.bands[ref.band].objects[ref.index] = changed;
    push(QStringLiteral("改变大小 %1").arg(changed.name), after, {ref});
    return true;
}

// Replaces the object whole, so `changed` has to carry the properties that should stay, best by
// starting from a copy of object(ref).
bool DesignerDocument::changeObject(ObjectRef ref, const ReportObject& changed)
{
    const ReportObject* current = object(ref);
    if (!current || *current == changed)
        return false;
    ReportTemplate after = m_template;
    after.bands[ref.band].objects[ref.index] = changed;
    push(QStringLiteral("修改 %1").arg(changed.name), after, m_selection);
    return true;
}

bool DesignerDocument::setBandHeight(int band, double height, bool merge)
{
    if (band < 0 || band >= int(m_template.bands.size()))
        return false;
    // Clamped before the comparison, so asking for 6000 on a band that is already 5000 high counts
    // as no change.
    height = std::clamp(height, 0.0, 5000.0);
    if (m_template.bands[band].height == height)
        return false;
    ReportTemplate after = m_template;
    after.bands[band].height = height;
    push(QStringLiteral("带区高度"), after, m_selection, merge ? kBandHeightId : -1);
    return true;
}

bool DesignerDocument::setBandDataset(int band, const QString& dataset)
{
    if (band < 0 || band >= int(m_template.bands.size()) ||
        m_template.bands[band].dataset == dataset)
        return false;
    ReportTemplate after = m_template;
    after.bands[band].dataset = dataset;
    push(QStringLiteral("带区数据集"), after, m_selection);
    return true;
}

// Works in two passes: the first finds the common edge over the whole selection, the second shifts
// each object to it. The size modes use the first object and the centre modes the outer box, so
// they need no edge. Positions are compared within the bands, not on the page.
bool DesignerDocument::alignSelection(AlignMode mode)
{
    if (m_selection.size() < 2)
        return false;
    ReportTemplate after = m_template;
    // Refers to the unchanged template, so the pattern for the size modes stays fixed while the
    // loop below edits the copy.
    const ReportObject& first = *object(m_selection.first());
    const QRectF outer = outerBox(m_template, m_selection);
    double edge = 0;
    bool haveEdge = false;
    for (const ObjectRef& ref : m_selection) {
        const QRectF box = ObjectBox(*object(ref));
        double value = 0;
        switch (mode) {
        case AlignMode::Left:
            value = box.left();
            edge = haveEdge ? std::min(edge, value) : value;
            break;
        case AlignMode::Right:
            value = box.right();
            edge = haveEdge ? std::max(edge, value) : value;
            break;
        case AlignMode::Top:
            value = box.top();
            edge = haveEdge ? std::min(edge, value) : value;
            break;
        case AlignMode::Bottom:
            value = box.bottom();
            edge = haveEdge ? std::max(edge, value) : value;
            break;
        default:
            break;
        }
        haveEdge = true;
    }
    for (const ObjectRef& ref : m_selection) {
        ReportObject& o = after.bands[ref.band].objects[ref.index];
        const QRectF box = ObjectBox(o);
        switch (mode) {
        case AlignMode::Left:
            // Shifts by the distance between edges instead of assigning x, because x is not the
            // left edge of a line with negative width. With the edge at 10, a line at x 50 of
            // width -20 has its left at 30, moves by -20 to x 30 and then spans 10 to 30.
            o.x += edge - box.left();
            break;
        case AlignMode::Right:
            o.x += edge - box.right();
            break;
        case AlignMode::Top:
            o.y += edge - box.top();
            break;
        case AlignMode::Bottom:
            o.y += edge - box.bottom();
            break;
        case AlignMode::SameWidth:
            o.width = first.width;
            break;
        case AlignMode::SameHeight:
            o.height = first.height;
            break;
        case AlignMode::Center:
            // With an outer box from 10 to 55 the centre is 32.5; an object from 20 to 30 has its
            // centre at 25 and moves right by 7.5.
            o.x += std::round((outer.center().x() - box.center().x()) * 1000) / 1000;
            break;
        case AlignMode::Middle:
            o.y += std::round((outer.center().y() - box.center().y()) * 1000) / 1000;
            break;
        }
    }
    if (after == m_template)
        return false;
    push(QStringLiteral("对齐"), after, m_selection);
    return true;
}

// The margins must leave some room between them: on a layout width of 210, margins of 100 and 110
// are refused, 100 and 109 pass. Testing this first means that centerInBand() gets a positive
// width from a page set here.
bool DesignerDocument::setPage(const ReportPage& page)
{
    if (page.width < 10 || page.height < 10 || page.marginLeft < 0 || page.marginTop < 0 ||
        page.marginRight < 0 || page.marginBottom < 0 ||
        page.marginLeft + page.marginRight >= page.layoutWidth() ||
        page.marginTop + page.marginBottom >= page.layoutHeight())
        return false;
    if (page == m_template.page)
        return false;
    ReportTemplate after = m_template;
    after.page = page;
    push(QStringLiteral("页面设置"), after, m_selection);
    return true;
}

// Objects from several bands are gathered into a single band, so the fragment does not record
// which band each came from. They are written in selection order, which is also the order paste()
// adds them in.
QByteArray DesignerDocument::copySelection() const
{
    if (m_selection.isEmpty())
        return {};
    ReportTemplate fragment;
    ReportBand band;
    band.type = m_template.bands[m_selection.first().band].type;
    for (const ObjectRef& ref : m_selection)
        band.objects.push_back(*object(ref));
    fragment.bands.push_back(band);
    return WriteTemplate(fragment);
}

// Takes the objects of the fragment's first band and adds them to the end of the given one, all in
// one undo step. Data that cannot be read is refused without a reason, as it may simply be
// something else.
bool DesignerDocument::paste(const QByteArray& data, int band, double offset)
{
    ReportTemplate fragment;
    if (band < 0 || band >= int(m_template.bands.size()) ||
        !ReadTemplate(data, fragment, nullptr) || fragment.bands.empty() ||
        fragment.bands.front().objects.empty())
        return false;
    ReportTemplate after = m_template;
    QList<ObjectRef> pasted;
    QSet<QString> taken = takenNames(after);
    for (ReportObject object : fragment.bands.front().objects) {
        object.x += offset;
        object.y += offset;
        if (object.name.isEmpty() || taken.contains(object.name.toLower()))
            object.name = firstFreeName(prefixOf(object.kind), taken);
        // Names given in this loop count as taken too. Pasting copies of txt1 and txt2 next to the
        // originals gives txt3 and txt4; without this line both would become txt3.
        taken.insert(object.name.toLower());
        after.bands[band].objects.push_back(object);
        pasted << ObjectRef{band, int(after.bands[band].objects.size()) - 1};
    }
    push(QStringLiteral("粘贴"), after, pasted);
    return true;
}

// A failed write leaves the clean mark alone, so the design still shows as modified.
bool DesignerDocument::save(QString* error)
{
    if (!SaveTemplateFile(m_path, m_template, error))
        return false;
    // Remembered before the list is emptied: the template itself has not changed, and changed() is
    // needed only to let views drop the old list.
    const bool lost = !m_lostOnSave.isEmpty();
    m_lostOnSave.clear();
    m_undo.setClean();
    if (lost)
        emit changed();
    return true;
}

bool DesignerDocument::saveAs(const QString& path, QString* error)
{
    // The new name goes into a copy first, so a failed write leaves the open design untouched.
    // Once written, the copy replaces the template without a command. Older undo steps still hold
    // the former name, but apply() ignores it.
    ReportTemplate renamed = m_template;
    QString name = QFileInfo(path).fileName();
    if (name.endsWith(QStringLiteral(".fr3")))
        name.chop(4);
    renamed.name = name;
    if (!SaveTemplateFile(path, renamed, error))
        return false;
    m_template = renamed;
    m_path = path;
    m_lostOnSave.clear();
    m_undo.setClean();
    emit pathChanged();
    emit changed();
    return true;
}

// Takes over the band's options from `changed` and keeps what is restored below from the template.
// The caller's copy may therefore have outdated objects without overwriting newer ones, and
// differences in those parts alone count as no change.
bool DesignerDocument::changeBand(int band, const ReportBand& changed)
{
    if (band < 0 || band >= int(m_template.bands.size()))
        return false;
    const ReportBand& current = m_template.bands[band];
    ReportBand next = changed;
    next.type = current.type;
    next.objects = current.objects;
    next.extras = current.extras;
    next.trailing = current.trailing;
    if (next == current)
        return false;
    ReportTemplate after = m_template;
    after.bands[band] = next;
    push(QStringLiteral("带区属性"), after, m_selection);
    return true;
}

int DesignerDocument::addBand(BandType type)
{
    if (m_template.band(type))
        return -1;
    ReportTemplate after = m_template;
    ReportBand band = makeBand(type, type == BandType::ReportTitle ? 20 : 8);
    if (type == BandType::MasterData)
        band.dataset = QStringLiteral("d");
    if (type == BandType::Overlay)
        band.height = 0;
    // Before the first band that prints later.
    int at = int(after.bands.size());
    for (int i = 0; i < int(after.bands.size()); ++i) {
        if (printOrder(after.bands[i].type) > printOrder(type)) {
            at = i;
            break;
        }
    }
    after.bands.insert(after.bands.begin() + at, band);
    // Objects of the bands after it keep being selected.
    QList<ObjectRef> selection = m_selection;
    for (ObjectRef& ref : selection) {
        // The band that was at `at` has itself moved down, hence >= and not >.
        if (ref.band >= at)
            ++ref.band;
    }
    push(QStringLiteral("添加带区 %1").arg(BandTypeName(type)), after, selection);
    m_currentBand = at;
    // push() has already signalled, but before m_currentBand was set. With an empty selection,
    // listeners would have read the old band then, so they are told again.
    emit selectionChanged();
    return at;
}

// Selected objects in the deleted band leave the selection, and refs to later bands move down by
// one to follow their objects.
bool DesignerDocument::deleteBand(int band)
{
    if (band < 0 || band >= int(m_template.bands.size()))
        return false;
    ReportTemplate after = m_template;
    const BandType type = after.bands[band].type;
    after.bands.erase(after.bands.begin() + band);
    QList<ObjectRef> selection;
    for (ObjectRef ref : m_selection) {
        if (ref.band == band)
            continue;
        if (ref.band > band)
            --ref.band;
        selection << ref;
    }
    push(QStringLiteral("删除带区 %1").arg(BandTypeName(type)), after, selection);
    // The template is already the shorter one here. Deleting band 3 of four leaves positions 0 to
    // 2, so the current band becomes 2; deleting an earlier one makes its successor current.
    m_currentBand = std::clamp(band, 0, std::max(0, int(m_template.bands.size()) - 1));
    emit selectionChanged();
    return true;
}

bool DesignerDocument::moveBand(int band, int step)
{
    const int target = band + step;
    if (band < 0 || band >= int(m_template.bands.size()) || target < 0 ||
        target >= int(m_template.bands.size()) || step == 0)
        return false;
    ReportTemplate after = m_template;
    // A copy, because erasing the band would leave a reference pointing at another one.
    const ReportBand moved = after.bands[band];
    after.bands.erase(after.bands.begin() + band);
    after.bands.insert(after.bands.begin() + target, moved);
    // Maps old positions to new ones. Moving band 0 of A B C D by 2 gives B C A D: A goes to 2, B
    // and C each drop by one, and D stays. Only the bands between the two positions shift, in the
    // direction opposite to the move.
    auto remap = [band, target](int b) {
        if (b == band)
            return target;
        if (band < target && b > band && b <= target)
            return b - 1;
        if (target < band && b >= target && b < band)
            return b + 1;
        return b;
    };
    QList<ObjectRef> selection = m_selection;
    for (ObjectRef& ref : selection)
        ref.band = remap(ref.band);
    push(QStringLiteral("移动带区 %1").arg(BandTypeName(moved.type)), after, selection);
    m_currentBand = target;
    emit selectionChanged();
    return true;
}

bool DesignerDocument::distributeSelection(Qt::Orientation orientation)
{
    if (m_selection.size() < 3)
        return false;
    const bool across = orientation == Qt::Horizontal;
    // Sorted in a copy, so the selection keeps its own order and with it its first object.
    QList<ObjectRef> order = m_selection;
    auto start = [&](const ObjectRef& ref) {
        const QRectF box = ObjectBox(*object(ref));
        return across ? box.left() : box.top();
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](const ObjectRef& a, const ObjectRef& b) { return start(a) < start(b); });
    double total = 0;
    for (const ObjectRef& ref : order) {
        const QRectF box = ObjectBox(*object(ref));
        total += across ? box.width() : box.height();
    }
    const QRectF outer = outerBox(m_template, order);
    const double span = across ? outer.width() : outer.height();
    // Boxes of width 10, 20 and 10 starting at 0, 15 and 70 span 80 and fill 40, which leaves two
    // gaps of 20 and starts at 0, 30 and 70. If the objects need more room than the span, the gap
    // is negative and they overlap evenly.
    const double gap = (span - total) / (order.size() - 1);
    ReportTemplate after = m_template;
    double at = across ? outer.left() : outer.top();
    for (const ObjectRef& ref : order) {
        ReportObject& o = after.bands[ref.band].objects[ref.index];
        const QRectF box = ObjectBox(o);
        const double shift = std::round((at - (across ? box.left() : box.top())) * 1000) / 1000;
        (across ? o.x : o.y) += shift;
        // Advances by the exact gap and not by the rounded shift, so rounding errors do not add up
        // along the row.
        at += (across ? box.width() : box.height()) + gap;
    }
    if (after == m_template)
        return false;
    push(across ? QStringLiteral("水平等距") : QStringLiteral("垂直等距"), after, m_selection);
    return true;
}

bool DesignerDocument::centerInBand(Qt::Orientation orientation)
{
    if (m_selection.isEmpty())
        return false;
    const ReportPage& page = m_template.page;
    const int bandIndex = m_selection.first().band;
    const double bandWidth = page.layoutWidth() - page.marginLeft - page.marginRight;
    const double bandHeight = m_template.bands[bandIndex].height;
    // Objects of one band only: centring across bands has no meaning.
    QList<ObjectRef> refs;
    for (const ObjectRef& ref : m_selection) {
        if (ref.band == bandIndex)
            refs << ref;
    }
    const QRectF outer = outerBox(m_template, refs);
    const bool across = orientation == Qt::Horizontal;
    // One shift for the whole group, so the distances within it stay. In a band 190 wide, a group
    // from 10 to 50 moves by (190 - 40) / 2 - 10 = 65 and leaves 75 free on either side.
    const double shift =
        std::round((across ? (bandWidth - outer.width()) / 2 - outer.left()
                           : (bandHeight - outer.height()) / 2 - outer.top()) *
                   1000) /
        1000;
    // Tested after rounding, so a group less than half a thousandth off counts as centred.
    if (shift == 0)
        return false;
    ReportTemplate after = m_template;
    for (const ObjectRef& ref : refs) {
        ReportObject& o = after.bands[ref.band].objects[ref.index];
        (across ? o.x : o.y) += shift;
    }
    push(QStringLiteral("带区内居中"), after, m_selection);
    return true;
}

bool DesignerDocument::bringToFront()
{
    return restack(true);
}

bool DesignerDocument::sendToBack()
{
    return restack(false);
}

// Splits each affected band's list into chosen and other objects and joins the two parts again,
// each in its former order. Bands without selected objects are left alone.
bool DesignerDocument::restack(bool front)
{
    if (m_selection.isEmpty())
        return false;
    ReportTemplate after = m_template;
    QList<ObjectRef> selection;
    std::vector<int> bands;
    for (const ObjectRef& ref : m_selection) {
        if (std::find(bands.begin(), bands.end(), ref.band) == bands.end())
            bands.push_back(ref.band);
    }
    for (int b : bands) {
        const auto& objects = m_template.bands[b].objects;
        std::vector<ReportObject> chosen;
        std::vector<ReportObject> rest;
        for (int i = 0; i < int(objects.size()); ++i)
            (m_selection.contains(ObjectRef{b, i}) ? chosen : rest).push_back(objects[i]);
        // Drawn in list order: the front is the end of the list.
        std::vector<ReportObject>& list = after.bands[b].objects;
        list = front ? rest : chosen;
        const int first = int(list.size());
        for (const ReportObject& o : front ? chosen : rest)
            list.push_back(o);
        // The moved objects have new positions, so the selection is rebuilt. With b and d chosen
        // from a b c d, bringing to front gives a c b d and selects positions 2 and 3; sending to
        // back gives b d a c and selects 0 and 1.
        const int begin = front ? first : 0;
        for (int i = 0; i < int(chosen.size()); ++i)
            selection << ObjectRef{b, begin + i};
    }
    if (after == m_template)
        return false;
    push(front ? QStringLiteral("置于顶层") : QStringLiteral("置于底层"), after, selection);
    return true;
}

ReportTemplate DesignerDocument::NewTemplate(const QString& name, const ReportPage& page)
{
    ReportTemplate report;
    report.name = name;
    report.page = page;
    report.bands.push_back(makeBand(BandType::ReportTitle, 20));
    report.bands.push_back(makeBand(BandType::PageHeader, 10));
    report.bands.push_back(makeBand(BandType::MasterData, 8, QStringLiteral("d")));
    report.bands.push_back(makeBand(BandType::ReportSummary, 20));
    report.bands.push_back(makeBand(BandType::PageFooter, 8));
    return report;
}

// The file is checked first because load() would answer a missing one with a new, empty design in
// place of the current work. A successful revert clears the undo history, so it cannot be undone.
bool DesignerDocument::revert(QString* error)
{
    if (!QFileInfo::exists(m_path)) {
        if (error)
            *error = QStringLiteral("模板文件不存在");
        return false;
    }
    return load(m_path, error);
}
