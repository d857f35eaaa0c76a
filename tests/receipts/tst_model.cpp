// Random sequences of receipt operations (save, edit, load, void, restore,
// delete, delete all, numbering changes with the sequence set back, one-key
// initialization, another user logging in), each checked after every step
// against a small model of what the database must hold: the receipts in saving
// order with their lines and states, the numbers ever used, the numbering row,
// the guest register, and the users and master data that receipt operations
// leave alone. The history list must show what the model holds, too.
//
// Two kinds of sequence: "calls" drive the functions the windows call (the
// receipt store, the list's popup items, the numbering window's save, the
// initialization) and answer the questions through the dialog layer; "windows"
// drive everything with clicks and keys on the real windows and answer the real
// message boxes and the login window.
//
// Each kind runs once more with the history list read on its reader thread, so
// that operations come while a read is still running.
//
// TABIRO_MODEL_SEQUENCES sets the number of "calls" sequences (a quarter as many
// "windows" ones, half and an eighth as many with the list in the background; a
// few dozen here, bench/model-loop runs thousands); TABIRO_MODEL_SEED the seed of
// the first one (sequence i uses seed + i). A failure names the seed of its sequence:
// TABIRO_MODEL_SEED=<seed> TABIRO_MODEL_SEQUENCES=1 replays it alone.

#include "support/TestSupport.h"
#include "support/TypeText.h"
#include "support/UserInput.h"

#include "ui/AppGlobals.h"
#include "app/LoginFrm.h"
#include "app/MainFrm.h"
#include "app/SystemHelper.h"
#include "grids/CheckComboBox.h"
#include "grids/DataGrid.h"
#include "grids/DataGridModel.h"
#include "grids/DataGridTree.h"
#include "grids/DataGridView.h"
#include "grids/GridLoader.h"
#include "receipts/EditFrm.h"
#include "receipts/ListFrm.h"
#include "receipts/Money.h"
#include "receipts/ReceiptNoFrm.h"
#include "receipts/ReceiptStore.h"
#include "receipts/ReceiptTypes.h"
#include "storage/Clock.h"
#include "storage/DbHelper.h"
#include "storage/IniHelper.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <limits>
#include <map>
#include <set>

namespace {

// 24 when the variable is unset, not a number or not positive. The test functions derive their
// shares from it: 24 gives 24 "calls" and 6 "windows" sequences, and 12 and 3 with the list in the
// background.
int sequencesOfEachKind()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("TABIRO_MODEL_SEQUENCES", &ok);
    return ok && n > 0 ? n : 24;
}

quint32 firstSeed()
{
    // Static, so the seed is chosen and printed once per process and the test functions share it.
    // The mask keeps a random seed within 30 bits: it can be read back as an int from the
    // variable, and adding the sequence index does not overflow.
    static const quint32 seed = [] {
        bool ok = false;
        auto s = quint32(qEnvironmentVariableIntValue("TABIRO_MODEL_SEED", &ok));
        if (!ok)
            s = QRandomGenerator::global()->generate() & 0x3fffffff;
        qInfo("TABIRO_MODEL_SEED=%u", s);
        return s;
    }();
    return seed;
}

// ---------------------------------------------------------------------------
// The model

struct MLine
{
    int index = 0;
    QString years, name, phone, idCard, remark;
    friend bool operator==(const MLine&, const MLine&) = default;
};

// What tb_ReceiptMain and tb_ReceiptDetail must hold for one receipt. Amounts are whole fen, a
// hundredth of a yuan, so the model adds and compares without rounding.
struct MReceipt
{
    QString number;
    bool valid = true;
    QString mainName, mainPhone, mainIDCard;
    qint64 adults = 0, children = 0;
    qint64 adultFen = 0, childFen = 0, realFen = 0;
    QString remark;
    QString creator;
    // Has to match the database at the moment of an edit, since callEdit passes it in the
    // receipt's stamp.
    QString lastEditor; // empty until edited
    // Moved on by every stored change: edits, voids and restores; not by prints.
    qint64 version = 0;
    QList<MLine> lines;
    // Derived and never stored, so it cannot fall out of step with counts and prices: 2 adults at
    // 29000 and 1 child at 10000 make 68000. The amount received, realFen, is independent of it.
    qint64 totalFen() const { return adultFen * adults + childFen * children; }
};

struct MUser
{
    QString name, power;
};

// The successor of a sequence text as the numbering must give it: one more,
// zero-padded to the same width; none for an empty or non-digit text or one at
// the 32-bit limit.
std::optional<QString> successor(const QString& begin)
{
    // "0009" gives "0010", and "9999" gives "10000", as the padding only restores lost width and
    // never cuts.
    if (begin.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : begin) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
        // Tested after each digit, so value stays below 2^31 and the next multiplication cannot
        // overflow, however long the text. 2147483646 still has a successor; 2147483647 has none.
        // Leading zeros do not count towards the limit.
        if (value >= std::numeric_limits<qint32>::max())
            return std::nullopt;
    }
    QString next = QString::number(value + 1);
    while (next.size() < begin.size())
        next.prepend('0');
    return next;
}

struct Model
{
    // Matches the order by id in the database; the list shows the reverse.
    QList<MReceipt> receipts; // in saving order
    QString preCustom;
    bool preDate = false;
    QString beginNum;
    // Outlives the receipts: deleting one leaves its number here, so it is not given out again.
    // Only the initialization empties it.
    std::set<QString> used; // every number a receipt was saved under
    // A set, because the same name and card are registered once however many receipts mention
    // them.
    std::set<std::pair<QString, QString>> guests; // name, identity card
    QList<MUser> users;
    bool masterData = true; // the baseline tours, pay types and remarks

    // The position in receipts, or -1 for a number that was deleted or never saved.
    int find(const QString& number) const
    {
        for (int i = 0; i < receipts.size(); ++i)
            if (receipts.at(i).number == number)
                return i;
        return -1;
    }
    // The number the next save takes and the sequence after it; none when the
    // sequence cannot be advanced.
    std::optional<std::pair<QString, QString>> nextSave() const
    {
        // Walks on from beginNum until a number is free. With "0003" set and 0003 and 0004 used,
        // the result is 0005 with 0006 as the next sequence. Nothing in the model changes here;
        // expectSave takes over the result.
        QString begin = beginNum;
        for (;;) {
            // The successor is needed before the number may be taken, so 2147483647 is refused
            // even if no receipt ever used it.
            const auto next = successor(begin);
            if (!next)
                return std::nullopt;
            // Uniqueness concerns the whole text, so the same digits under another prefix or
            // without the date are a different number. With prefix A, the date and "0001" this is
            // A202606150001.
            const QString number = preCustom +
                                   (preDate ? AppClock().today().toString("yyyyMMdd") : QString()) +
                                   begin;
            if (!used.count(number))
                return std::make_pair(number, *next);
            begin = *next;
        }
    }
    void registerGuest(const QString& name, const QString& idCard) { guests.insert({name, idCard}); }
};

// One receipt as a line of text. The fields must stay in the order of the columns that
// compareDatabase selects, so change the two together. The third field stands for VoidDate, which
// must be set exactly when the receipt is void. The version is not part of the line; callEdit
// tests it through the stamp.
QString describe(const MReceipt& r)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|%10|%11|%12|%13|%14|%15")
        .arg(r.number, r.valid ? QStringLiteral("有效") : QStringLiteral("作废"),
             r.valid ? QStringLiteral("-") : QStringLiteral("void"))
        .arg(r.mainName, r.mainPhone, r.mainIDCard)
        .arg(r.adults)
        .arg(r.children)
        .arg(r.adults + r.children)
        .arg(r.adultFen)
        .arg(r.childFen)
        .arg(r.totalFen())
        .arg(r.realFen)
        .arg(r.remark)
        .arg(r.creator + "/" + r.lastEditor);
}

// Built like the first column of the query for lines, number#index, with the other cells after it.
QString describe(const QString& number, const MLine& l)
{
    return QStringLiteral("%1#%2|%3|%4|%5|%6|%7")
        .arg(number)
        .arg(l.index)
        .arg(l.years, l.name, l.phone, l.idCard, l.remark);
}

// ---------------------------------------------------------------------------
// What the database holds, read with SQL of the test's own

QStringList rows(const QString& sql)
{
    // A failed query gives a line with its text, so the comparison shows a difference. An empty
    // result would pass as agreement wherever the model expects no rows.
    DbQuery q;
    if (!GetQuery(q, sql))
        return {"<query failed: " + sql + ">"};
    QStringList out;
    for (int r = 0; r < q.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < q.columnCount(); ++c)
            cells << q.text(r, c);
        out << cells.join('|');
    }
    // Columns are joined by '|', the same separator that describe() uses.
    return out;
}

// The first difference between what the database holds and the model, or empty.
QString compareDatabase(const Model& m)
{
    // Gives an empty string when both sides agree, otherwise both sides in full, one entry per
    // line. The checks below run one after the other and the first difference is returned.
    auto differ = [](const char* what, const QStringList& db, const QStringList& model) {
        if (db == model)
            return QString();
        QString text = QStringLiteral("%1 differ:\n  database: ").arg(QString::fromLatin1(what));
        text += db.join("\n            ") + "\n  model:    " + model.join("\n            ");
        return text;
    };
    QStringList expected;
    for (const MReceipt& r : m.receipts)
        expected << describe(r);
    // The database keeps amounts in yuan. They are multiplied by 100 and rounded to integers in
    // SQL, so the way a fraction is stored does not matter. A missing LastEditor becomes empty
    // text, as the model has it before the first edit.
    QString d = differ(
        "receipts",
        rows("select ReceiptNO, Status, case when VoidDate is null then '-' else 'void' end, "
             "MainName, MainPhone, MainIDCard, AdultCount, ChildCount, HeadCount, "
             "cast(round(AdultPrice * 100) as integer), cast(round(ChildPrice * 100) as integer), "
             "cast(round(Total * 100) as integer), cast(round(RealTotal * 100) as integer), "
             "Remark, Creator || '/' || coalesce(LastEditor, '') "
             "from tb_ReceiptMain order by id"),
        expected);
    if (!d.isEmpty())
        return d;
    expected.clear();
    // The map puts the receipts in order of number, as the query does. Within a receipt the lines
    // keep their order, which must be the order of their IDs.
    std::map<QString, QList<MLine>> byNumber;
    for (const MReceipt& r : m.receipts)
        byNumber[r.number] = r.lines;
    QStringList dbLines = rows("select ReceiptNO || '#' || [index], Years, Name, Phone, IDCard, "
                               "Remark from tb_ReceiptDetail order by ReceiptNO, ID");
    for (const auto& [number, lines] : byNumber)
        for (const MLine& l : lines)
            expected << describe(number, l);
    // Sorted the way SQLite sorts text: by code units is close enough for these
    // numbers (ASCII and digits).
    d = differ("receipt lines", dbLines, expected);
    if (!d.isEmpty())
        return d;
    // Both counts are 0 in a sound database: no number occurs twice and no line lacks its receipt.
    // Such rows could come from a save or delete that was only half carried out.
    d = differ("duplicate numbers or orphan lines",
               rows("select (select count(*) - count(distinct ReceiptNO) from tb_ReceiptMain) || "
                    "',' || (select count(*) from tb_ReceiptDetail where ReceiptNO not in "
                    "(select ReceiptNO from tb_ReceiptMain))"),
               {"0,0"});
    if (!d.isEmpty())
        return d;
    // PreDate is reduced to 0 or 1, since true is stored as -1 by start().
    d = differ("numbering", rows("select PreCustom, PreDate <> 0, BeginNum from tb_ReceiptNO"),
               {QStringLiteral("%1|%2|%3").arg(m.preCustom).arg(m.preDate ? 1 : 0).arg(m.beginNum)});
    if (!d.isEmpty())
        return d;
    // A std::set iterates in sorted order, which is what the query's ORDER BY is compared with.
    QStringList used(m.used.begin(), m.used.end());
    d = differ("used numbers", rows("select ReceiptNO from tb_UsedReceiptNO order by ReceiptNO"),
               used);
    if (!d.isEmpty())
        return d;
    QStringList guests;
    for (const auto& [name, card] : m.guests)
        guests << name + "|" + card;
    d = differ("guests", rows("select Name, IDCard from tb_Guest order by Name, IDCard"), guests);
    if (!d.isEmpty())
        return d;
    QStringList users;
    for (const MUser& u : m.users)
        users << u.name + "|" + u.power + "|有效";
    // Receipt operations must leave users alone, so their names, rights and status are compared
    // after each step too; only the initialization changes them.
    d = differ("users", rows("select RealName, Power, Status from tb_User order by ID"), users);
    if (!d.isEmpty())
        return d;
    // One tour, two pay types and one remark, as start() inserts them, or nothing at all after an
    // initialization.
    return differ("master data",
                  rows("select (select count(*) from tb_Tours) || ',' || (select count(*) from "
                       "tb_Paytype) || ',' || (select count(*) from tb_Remark)"),
                  {m.masterData ? "1,2,1" : "0,0,0"});
}

// The history list: the receipts of the model that pass its status filter (0 all,
// 1 valid, 2 void), newest first, with their status.
QString compareList(const Model& m, TfrmList* list, int statusFilter)
{
    // Read through the view, so this covers what the user sees and not just what was loaded.
    QStringList shown;
    DataGridView* tv = list->view();
    for (int record : tv->visibleRecords())
        shown << tv->recordText(record, "ReceiptNO") + "|" + tv->recordText(record, "Status") +
                     "|" + tv->recordText(record, "MainName");
    QStringList expected;
    // For filter 1 the comparison keeps valid receipts; for filter 2 its left side is false and it
    // keeps the void ones. Prepending turns saving order into newest first.
    for (const MReceipt& r : m.receipts)
        if (statusFilter == 0 || (statusFilter == 1) == r.valid)
            expected.prepend(r.number + "|" + (r.valid ? "有效" : "作废") + "|" + r.mainName);
    if (shown == expected)
        return {};
    return "the history list differs:\n  shown: " + shown.join(", ") +
           "\n  model: " + expected.join(", ");
}

// ---------------------------------------------------------------------------
// Random values

const QStringList kNames{"张三", "李四", "O'Brien", "王五", "赵六", "钱 七"};
// Quotes and SQL comment marks are among the values: text put into a statement without binding
// would break it or be stored changed, and compareDatabase would show that.
const QStringList kCards{"", "110101199001011234", "A1", "x'--"};
const QStringList kRemarks{"", "靠窗座位", "含门票", "备注'; --"};
// " X " must be stored as "X", and the empty prefix is the same as none.
const QStringList kPrefixes{"", "A", "T'", " X ", "单"};
const qint64 kPricesFen[] = {0, 10000, 29000, 58000, 9900}; // whole yuan, as the window takes them

struct Rng
{
    // The sequence makes its choices through this one generator, so a seed replays the same steps.
    // Adding, removing or reordering a draw changes what follows for every seed, and an old
    // failing seed no longer leads to the same failure.
    QRandomGenerator g;
    int below(int n) { return int(g.bounded(n)); }
    bool chance(int percent) { return below(100) < percent; }
    // The list must not be empty.
    template <class T> const T& pick(const QList<T>& list) { return list.at(below(int(list.size()))); }
};

QList<MLine> randomLines(Rng& rng)
{
    // Four times in ten there are no lines. Otherwise each of the eight rows is filled with a
    // chance of 30 percent, so indexes rise but leave gaps, and the result can still be empty.
    QList<MLine> lines;
    if (rng.chance(40))
        return lines;
    for (int row = 1; row <= 8; ++row) {
        if (!rng.chance(30))
            continue;
        MLine l;
        l.index = row;
        l.years = rng.chance(60) ? "成人" : "儿童";
        l.name = rng.chance(90) ? rng.pick(kNames) : QString();
        l.phone = rng.chance(50) ? QString("139%1").arg(rng.below(100000000), 8, 10, QChar('0'))
                                 : QString();
        l.idCard = rng.pick(kCards);
        l.remark = rng.pick(kRemarks);
        lines << l;
    }
    return lines;
}

// A receipt's values as a clerk fills them in.
MReceipt randomReceipt(Rng& rng)
{
    // Number, creator, last editor and version stay at their defaults; expectSave fills in what
    // saving decides.
    MReceipt r;
    r.mainName = rng.chance(85) ? rng.pick(kNames) : QString();
    r.mainPhone = rng.chance(70) ? QString("138%1").arg(rng.below(100000000), 8, 10, QChar('0'))
                                 : QString();
    r.mainIDCard = rng.pick(kCards);
    r.adults = rng.below(6);
    r.children = rng.below(4);
    r.adultFen = kPricesFen[rng.below(5)];
    r.childFen = kPricesFen[rng.below(5)];
    // Mostly the full amount. Otherwise anything from 0 to 1999.99 yuan, so amounts with odd fen
    // occur too and may lie above or below the total.
    r.realFen = rng.chance(70) ? r.totalFen() : rng.below(200000);
    r.remark = rng.pick(kRemarks);
    r.lines = randomLines(rng);
    return r;
}

// A sequence text: mostly ordinary, sometimes one already used (set back),
// sometimes at the edge of what can be advanced.
QString randomBegin(Rng& rng, const Model& m)
{
    // Until a number has been used, kinds 0 to 3 fall through to the ordinary case below.
    const int kind = rng.below(12);
    if (kind < 4 && !m.used.empty()) {
        // Set back: the last four digits of a used number.
        const QString number = *std::next(m.used.begin(), rng.below(int(m.used.size())));
        // For A202606150003 this is "0003". The number comes up again if prefix and date are the
        // same, and the next save has to skip it.
        return number.right(4);
    }
    // "0001" to "0020".
    if (kind < 6)
        return QString("%1").arg(rng.below(20) + 1, 4, 10, QChar('0'));
    // A single digit without padding, so the width grows when the sequence passes 9.
    if (kind == 6)
        return QString::number(rng.below(5) + 1);
    // "9998", "9999" or "10000", where four digits become five.
    if (kind == 7)
        return QString("%1").arg(9998 + rng.below(3), 4, 10, QChar('0'));
    // 2147483646 or 2147483645. From the first, one save succeeds and moves the sequence to
    // 2147483647; the save after that has to be refused.
    if (kind == 8)
        return QString::number(std::numeric_limits<qint32>::max() - 1 - rng.below(2));
    // Twenty digits with the value 1: the width must be kept although it is longer than any 32-bit
    // number.
    if (kind == 9)
        return QString("00000000000000000001");
    // The blanks have to be trimmed when the settings are stored, leaving "0007".
    if (kind == 10)
        return QString(" 0007 ");
    // Not a number: only what a paste past the keys could leave.
    return rng.chance(50) ? QString() : QString("12a");
}

// ---------------------------------------------------------------------------
// Real message boxes and the login window, answered as a user answers them

class RealDialogs
{
public:
    // With an empty handler the program shows its real boxes. A modal box runs its own event loop
    // inside the call that opened it, so the test cannot simply go on and click; the timer fires
    // in that loop and answers from there. The handler found before is put back at the end.
    RealDialogs() : m_previous(CurrentDialogHandler())
    {
        SetDialogHandler({});
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, &m_poll, [this] { answer(); });
        m_poll.start();
    }
    ~RealDialogs() { SetDialogHandler(m_previous); }

    QList<bool> answers; // for questions, in order; No once used up
    QStringList texts;   // every box shown, its text
    // Not reset by clear(), so an error box in any step stays counted for the rest of the
    // sequence.
    int errors = 0;
    // Set by a step that expects a new session; it covers one login window and is taken back when
    // used.
    bool login = false; // answer the next login window as the super administrator

    void clear()
    {
        answers.clear();
        texts.clear();
    }

private:
    void answer()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // The timer can fire again before an answered box has closed. Without this mark the
            // box would be answered twice and use up the answer meant for the next question.
            if (box->property("answered").toBool())
                return;
            box->setProperty("answered", true);
            texts << box->text();
            if (box->icon() == QMessageBox::Critical)
                ++errors;
            QAbstractButton* button = box->button(QMessageBox::Ok);
            // A box with a Yes button is a question and takes one answer from the list. Other
            // boxes are closed with Ok and take none.
            if (box->button(QMessageBox::Yes)) {
                const bool yes = !answers.isEmpty() && answers.takeFirst();
                button = box->button(yes ? QMessageBox::Yes : QMessageBox::No);
            }
            // For a box with neither Ok nor Yes, the button that Escape would press.
            if (!button)
                button = box->escapeButton();
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
        // A login window that no step announced is left alone.
        if (auto* window = qobject_cast<TfrmLogin*>(modal); window && login) {
            login = false;
            QLineEdit* name = child<QComboBox>(window, "cbbRealname")->lineEdit();
            name->selectAll();
            // Typed over the selected name. The password stays empty, as this user has none.
            typeText(name, QStringLiteral("超级管理员"));
            child<QLineEdit>(window, "edtPassword")->clear();
            QTest::mouseClick(child<QPushButton>(window, "btnLogin"), Qt::LeftButton);
        }
    }

    DialogHandler m_previous;
    QTimer m_poll;
};

// ---------------------------------------------------------------------------
// One sequence

enum class Kind
{
    Calls,
    Windows
};

class Sequence
{
public:
    Sequence(Kind kind, quint32 seed, bool background) : m_kind(kind), m_background(background)
    {
        m_rng.g.seed(seed);
    }

    // Runs `steps` steps; the first divergence, or empty.
    QString run(int steps)
    {
        // A failed setup is reported as it is, and no step runs.
        QString failure = start();
        for (int step = 0; failure.isEmpty() && step < steps; ++step) {
            // The recorder keeps its messages for the whole sequence, so this step's are those
            // after the mark. The real boxes need no mark, because windowStep() clears their texts
            // at its start.
            const qsizetype shownBefore = m_recorder ? m_recorder->shown.size() : 0;
            const QString op = m_kind == Kind::Calls ? callStep() : windowStep();
            QStringList messages;
            if (m_recorder)
                for (qsizetype k = shownBefore; k < m_recorder->shown.size(); ++k)
                    messages << m_recorder->shown.at(k).text;
            else
                messages = m_boxes->texts;
            m_log << op;
            // What the step itself noticed comes first, as it usually says more than the
            // difference in the database that follows from it.
            failure = m_failure;
            if (failure.isEmpty())
                failure = compareDatabase(m_model);
            // A list read in the background is compared once it has arrived; at
            // every other step the next operation comes while it still arrives.
            if (failure.isEmpty() && frmMain && (!m_background || m_rng.chance(50))) {
                // compareList reads the rows that have arrived, so a read still under way has to
                // finish first.
                frmMain->frmList->loader()->waitForLoaded();
                failure = compareList(m_model, frmMain->frmList, m_filter);
            }
            // Refusals that the model expects must not be reported as errors either: any error
            // message ends the sequence.
            if (failure.isEmpty() && errors() > 0)
                failure = "an error was reported";
            if (!failure.isEmpty())
                failure = QStringLiteral("step %1 (%2): %3\n  messages: %4\n  steps: %5")
                              .arg(step + 1)
                              .arg(op, failure, messages.join(" / "), m_log.join("; "));
        }
        // Prints the steps of sequences that passed as well.
        if (qEnvironmentVariableIsSet("TABIRO_MODEL_VERBOSE"))
            qInfo("%s", qPrintable(m_log.join("; ")));
        return failure;
    }

    int errors() const
    {
        // start() creates just one of the two objects, depending on the kind; before that the sum
        // is 0.
        return (m_recorder ? m_recorder->errors() : 0) + (m_boxes ? m_boxes->errors : 0);
    }

private:
    // The data of a day's work: a few users, a tour, pay types and a remark,
    // numbering settings of some kind; no receipts.
    QString start()
    {
        // Sets the globals, the model and the tables to the same starting point. Each value
        // written to the model here has its counterpart in the SQL below, and a change to one
        // needs the other.
        CurrentUser = TUser{"1", "超级管理员", {}, PowerSuper, "有效"};
        CurrentReceipt = TReceiptMain{};
        m_model = Model{};
        m_model.preCustom = m_rng.pick(QStringList{"", "A", "T'"});
        m_model.preDate = m_rng.chance(50);
        // Now and then a start without padding, such as "7".
        m_model.beginNum = m_rng.chance(80) ? "0001" : QString::number(m_rng.below(50) + 1);
        m_model.users = {{"超级管理员", PowerSuper}, {"张会计", PowerAdmin}, {"李出纳", PowerNormal}};
        // The counter of tb_User is removed along with its rows, so the IDs begin at 1 again and
        // the super administrator is user 1, as in CurrentUser.
        if (!ExecSQL(" delete from tb_ReceiptMain; delete from tb_ReceiptDetail; "
                     " delete from tb_UsedReceiptNO; delete from tb_Guest; delete from tb_Tours; "
                     " delete from tb_Paytype; delete from tb_Remark; delete from tb_User; "
                     " delete from sqlite_sequence where name = 'tb_User'; "
                     " insert into tb_User (RealName, Password, Power, Status) values "
                     " ('超级管理员', '', '超级管理员', '有效'), ('张会计', '', '管理员', '有效'), "
                     " ('李出纳', '', '普通用户', '有效'); "
                     " insert into tb_Tours (Destination, StartDate, Bus, AdultPrice, ChildPrice, "
                     " Remark) values ('黄山二日游', '2024-05-01 07:30:00', '火车站', 580, 290, "
                     " '含门票'); "
                     " insert into tb_Paytype (Name) values ('现金'), ('微信'); "
                     " insert into tb_Remark (Name) values ('靠窗座位'); "))
            return "cannot set up the sequence";
        // True is stored as -1, not 1; compareDatabase accepts any value other than 0.
        if (!ExecUpdate("update tb_ReceiptNO set PreCustom = ?, PreDate = ?, BeginNum = ?",
                        {m_model.preCustom, m_model.preDate ? -1 : 0, m_model.beginNum}))
            return "cannot set the numbering";
        WriteInteger("Main", "ListStatus", 0);
        m_filter = 0;
        // The main window is shared by the sequences of a test function and built only when there
        // is none.
        if (!frmMain) {
            auto* main = new TfrmMain;
            // A closed window deletes itself; windowInitialization waits for exactly that to see
            // that the session has ended.
            main->setAttribute(Qt::WA_DeleteOnClose);
            main->resize(1024, 700);
            main->show();
            if (!QTest::qWaitForWindowExposed(main))
                return "the main window does not show";
        }
        TfrmEdit* e = frmMain->frmEdit;
        // The previous sequence may have stopped with a receipt open in the editor.
        if (e->isEditing())
            e->EndEdit();
        // The tours were replaced by SQL behind the editor's back, so it has to read them again;
        // the same goes for the list below.
        e->InitTours();
        frmMain->PageControl1->setCurrentIndex(0);
        frmMain->frmList->cbbStatus->setCurrentIndex(0);
        frmMain->frmList->BindReceiptMain();
        // Made only now, so the messages and answers they handle belong to the steps.
        if (m_kind == Kind::Calls)
            m_recorder = std::make_unique<DialogRecorder>();
        else
            m_boxes = std::make_unique<RealDialogs>();
        // The starting point is checked as well, so a first step is not blamed for a wrong setup.
        return compareDatabase(m_model);
    }

    TfrmEdit* editor() const { return frmMain->frmEdit; }
    TfrmList* list() const { return frmMain->frmList; }
    bool isSuper() const { return CurrentUser.Power == PowerSuper; }
    bool isNormal() const { return CurrentUser.Power == PowerNormal; }

    // The questions of the next operation: Yes mostly.
    QList<bool> answers(int count)
    {
        // Each answer is Yes with a chance of 92 percent, so the three questions of an
        // initialization are all accepted about 78 times in 100.
        QList<bool> a;
        for (int i = 0; i < count; ++i)
            a << !m_rng.chance(8);
        return a;
    }
    void setAnswers(const QList<bool>& a)
    {
        if (m_recorder)
            m_recorder->answers = a;
        else
            m_boxes->answers = a;
    }
    void fail(const QString& why)
    {
        // Keeps the first reason only; later ones are often its consequences. The step runs on,
        // and run() reads the reason afterwards.
        if (m_failure.isEmpty())
            m_failure = why;
    }

    // A receipt to act on: mostly a stored one, sometimes one deleted since.
    QString pickNumber()
    {
        // Every stored number is also in `used`, so equal sizes mean that nothing was deleted and
        // the choice falls on a stored receipt. Otherwise one time in ten it is made from all
        // numbers ever used, which can hit a deleted one. The result is empty if nothing has been
        // saved yet.
        if (!m_model.receipts.isEmpty() && (m_model.used.size() == size_t(m_model.receipts.size()) ||
                                            m_rng.chance(90)))
            return m_model.receipts.at(m_rng.below(int(m_model.receipts.size()))).number;
        if (m_model.used.empty())
            return {};
        return *std::next(m_model.used.begin(), m_rng.below(int(m_model.used.size())));
    }

    // --- the model's side of each operation

    void expectSave(MReceipt r, bool saved, const QString& number)
    {
        // The window has to refuse a receipt without a name, guest lines and an amount received,
        // whatever its counts and prices say. InsertNewReceipt, called directly, takes such a
        // receipt.
        const bool blank = m_kind == Kind::Windows && r.mainName.trimmed().isEmpty() &&
                           r.lines.isEmpty() && r.realFen == 0;
        // Worked out before the model changes, since `used` and beginNum below are updated from
        // it.
        const auto next = m_model.nextSave();
        if (blank || !next) {
            if (saved)
                fail(QStringLiteral("saved as %1, though %2").arg(number, blank ? "blank" : "the sequence cannot advance"));
            return;
        }
        if (!saved) {
            fail("not saved; the model expected " + next->first);
            return;
        }
        if (number != next->first) {
            fail(QStringLiteral("saved as %1; the model expected %2").arg(number, next->first));
            return;
        }
        // From here on the save is accepted, and the model takes over its effects: the receipt,
        // its creator, the guests, the used number and the sequence.
        r.number = number;
        r.creator = CurrentUser.Realname;
        for (const MLine& l : r.lines)
            m_model.registerGuest(l.name, l.idCard);
        m_model.registerGuest(r.mainName, r.mainIDCard);
        m_model.receipts << r;
        m_model.used.insert(number);
        // The sequence after the number really taken, so skipped numbers are not tried again.
        m_model.beginNum = next->second;
    }

    void expectStatus(const QString& number, bool valid)
    {
        // A deleted receipt has no state to change. Voiding raises the version even when the
        // receipt is void already, while restoring raises it only for a void one. A wrong count
        // here would show later as a refused edit in callEdit.
        const int i = m_model.find(number);
        if (i >= 0) {
            // Making a valid receipt valid again changes nothing.
            if (!valid || !m_model.receipts[i].valid)
                ++m_model.receipts[i].version;
            m_model.receipts[i].valid = valid;
        }
    }

    void expectDelete(const QString& number)
    {
        // Only the receipt and its lines go. Its number stays in `used` and its guests stay
        // registered.
        const int i = m_model.find(number);
        if (i >= 0)
            m_model.receipts.removeAt(i);
    }

    void expectInitialization()
    {
        // Unlike deleting all receipts, this forgets the used numbers and the guests as well, so
        // numbering really starts over: no prefix, the date on, and "0001".
        m_model.receipts.clear();
        m_model.used.clear();
        m_model.guests.clear();
        m_model.users = {{"超级管理员", PowerSuper}};
        m_model.masterData = false;
        m_model.preCustom.clear();
        m_model.preDate = true;
        m_model.beginNum = "0001";
    }

    // The numbering window's values; the model takes them as it stores them.
    struct Numbering
    {
        // Without it the prefix is not used and is stored as empty, whatever `prefix` holds.
        bool custom;
        QString prefix;
        bool date;
        QString begin;
    };
    Numbering randomNumbering()
    {
        // Four times in ten prefix and date stay as they are. A sequence set back runs into used
        // numbers only under the same prefix and date, so without this the skipping would rarely
        // be tested.
        Numbering n;
        n.custom = m_rng.chance(50);
        n.prefix = m_rng.pick(kPrefixes);
        n.date = m_rng.chance(50);
        if (m_rng.chance(40)) {
            // Only the sequence set back or forward; prefix and date stay.
            n.custom = !m_model.preCustom.isEmpty();
            n.prefix = m_model.preCustom;
            n.date = m_model.preDate;
        }
        n.begin = randomBegin(m_rng, m_model);
        return n;
    }
    void expectNumbering(const Numbering& n)
    {
        // An ordinary user's attempt must leave the settings as they were, and compareDatabase
        // checks that after the step.
        if (isNormal())
            return;
        // " X " becomes "X", and an unticked box stores an empty prefix.
        m_model.preCustom = n.custom ? n.prefix.trimmed() : QString();
        m_model.preDate = n.date;
        m_model.beginNum = n.begin.trimmed();
        // The editor shows a number under the new settings at once.
        const QString settings =
            m_model.preCustom +
            (m_model.preDate ? AppClock().today().toString("yyyyMMdd") : QString()) +
            m_model.beginNum;
        // The plain settings are shown, even when that number is already used or the sequence is
        // no number: prefix A, the date and "12a" show as A2026061512a.
        if (editor()->edtReceiptNo->text() != settings)
            fail("the editor shows " + editor()->edtReceiptNo->text() + ", not " + settings);
    }

    // --- "calls": the functions behind the windows

    QString callStep()
    {
        // Answers left over from a question that was never asked must not reach this step.
        m_recorder->answers.clear();
        // Out of 100 steps about 30 save, 15 edit, 7 load, 14 change a state, 8 delete one, 2
        // delete all, 13 change the numbering, 2 initialize and 9 log in. The two that empty the
        // database are rare, so receipts can pile up between them.
        const int dice = m_rng.below(100);
        if (dice < 30)
            return callSave();
        if (dice < 45)
            return callEdit();
        if (dice < 52)
            return callLoad();
        if (dice < 66)
            return callStatus();
        if (dice < 74)
            return callDelete();
        if (dice < 76)
            return callDeleteAll();
        if (dice < 89)
            return callNumbering();
        if (dice < 91)
            return callInitialization();
        return login();
    }

    QString callSave()
    {
        const MReceipt r = randomReceipt(m_rng);
        // The draft carries derived and fixed values too: the total from counts and prices, and
        // the tour and pay type that start() inserted.
        ReceiptDraft d;
        d.receiptDate = DateTimeToText(AppClock().now());
        d.destination = "黄山二日游";
        d.startDate = "2024-05-01 07:30:00";
        d.bus = "火车站";
        d.grouptype = GrouptypeJoined;
        d.mainName = r.mainName;
        d.mainPhone = r.mainPhone;
        d.mainIDCard = r.mainIDCard;
        d.adultCount = r.adults;
        d.childCount = r.children;
        d.adultPriceFen = r.adultFen;
        d.childPriceFen = r.childFen;
        d.totalFen = r.totalFen();
        d.realTotalFen = r.realFen;
        d.paytype = "现金";
        d.remark = r.remark;
        d.creator = CurrentUser.Realname;
        for (const MLine& l : r.lines)
            d.lines << ReceiptLine{l.index, l.years, l.name, l.phone, l.idCard, l.remark};
        // A write is framed for the list: a running read is stopped before it, and afterwards the
        // list is told either the saved number or that the write failed. callEdit keeps the same
        // order.
        list()->StopLoadingForWrite();
        const StoreResult result = InsertNewReceipt(d);
        if (result.ok)
            list()->RefreshReceipt(result.receiptNo);
        else
            list()->WriteFailed();
        // Called for refused saves too, since the model may have expected a number.
        expectSave(r, result.ok, result.receiptNo);
        return "save " + (result.ok ? result.receiptNo : "refused");
    }

    QString callEdit()
    {
        const QString number = pickNumber();
        if (number.isEmpty())
            return "edit: nothing to edit";
        const int i = m_model.find(number);
        // A deleted receipt is edited as well, from blank values; the store must refuse it.
        MReceipt now = i >= 0 ? m_model.receipts.at(i) : MReceipt{};
        const MReceipt fresh = randomReceipt(m_rng);
        // Holds just the columns that change, and `now` receives the same values. Derived columns
        // have to be passed by the caller along with those they depend on.
        ReceiptColumns columns;
        if (m_rng.chance(50)) {
            now.mainName = fresh.mainName;
            columns.append({"MainName", now.mainName});
        }
        if (m_rng.chance(30)) {
            now.mainPhone = fresh.mainPhone;
            now.mainIDCard = fresh.mainIDCard;
            columns.append({"MainPhone", now.mainPhone});
            columns.append({"MainIDCard", now.mainIDCard});
        }
        if (m_rng.chance(50)) {
            // The child price is not changed here, so the total mixes new and stored values: 2
            // adults at a new 29000 and 1 child at a stored 10000 give 68000 fen, passed as 680
            // yuan.
            now.adults = fresh.adults;
            now.children = fresh.children;
            now.adultFen = fresh.adultFen;
            columns.append({"AdultCount", now.adults});
            columns.append({"ChildCount", now.children});
            columns.append({"HeadCount", now.adults + now.children});
            columns.append({"AdultPrice", AmountFenToYuan(now.adultFen)});
            columns.append({"Total", AmountFenToYuan(now.totalFen())});
        }
        if (m_rng.chance(40)) {
            now.realFen = fresh.realFen;
            columns.append({"RealTotal", AmountFenToYuan(now.realFen)});
        }
        if (m_rng.chance(30)) {
            now.remark = fresh.remark;
            columns.append({"Remark", now.remark});
        }
        // Without a value the stored lines stay as they are; an empty list removes them.
        std::optional<QList<ReceiptLine>> lines;
        if (m_rng.chance(40)) {
            now.lines = fresh.lines;
            lines = QList<ReceiptLine>{};
            for (const MLine& l : fresh.lines)
                lines->append(ReceiptLine{l.index, l.years, l.name, l.phone, l.idCard, l.remark});
        }
        list()->StopLoadingForWrite();
        // The stamp says which state of the receipt the change is based on. It is made from the
        // model's version and last editor, so a successful edit also confirms that the model
        // counted the changes correctly.
        const StoreResult result =
            UpdateReceipt(number, ReceiptStamp{now.version, now.lastEditor, {}, {}, {}}, columns,
                          lines, CurrentUser.Realname, DateTimeToText(AppClock().now()));
        if (!result.ok)
            list()->WriteFailed();
        // Success is expected exactly when the receipt still exists.
        if (result.ok != (i >= 0))
            fail(result.ok ? "a deleted receipt was changed" : "the change was refused");
        if (result.ok && i >= 0) {
            list()->RefreshReceipt(number);
            now.lastEditor = CurrentUser.Realname;
            ++now.version;
            // Only newly given lines add guests. A changed main name is not registered, unlike on
            // saving.
            if (lines)
                for (const MLine& l : now.lines)
                    m_model.registerGuest(l.name, l.idCard);
            m_model.receipts[i] = now;
        }
        return "edit " + number + (result.ok ? "" : " refused");
    }

    // The editor's load of a stored receipt shows what the model holds.
    QString checkLoaded(const MReceipt& r)
    {
        // Builds two lists of the same layout, one from the editor's boxes and one from the model,
        // and compares them. Also used by windowEdit, after opening a receipt and after a refused
        // change.
        TfrmEdit* e = editor();
        QStringList shown{e->edtReceiptNo->text(), e->edtMainName->text(), e->edtMainPhone->text(),
                          e->edtMainIDCard->text(), e->edtAdultCount->text(),
                          e->edtChildCount->text()};
        QStringList expected{r.number,     r.mainName, r.mainPhone, r.mainIDCard,
                             QString::number(r.adults), QString::number(r.children)};
        // Amounts are parsed back to fen, so it does not matter how the box writes them. The start
        // value -1 is no amount that a receipt of the model has.
        for (QLineEdit* amount : {e->edtAdultPrice, e->edtChildPrice, e->edtRealTotal}) {
            qint64 fen = -1;
            ParseAmountFen(amount->text(), &fen);
            shown << QString::number(fen);
        }
        expected << QString::number(r.adultFen) << QString::number(r.childFen)
                 << QString::number(r.realFen);
        shown << e->cbbRemark->currentText();
        expected << r.remark;
        for (int row = 0; row < 8; ++row) {
            QStringList cells;
            for (int c = 1; c <= 5; ++c)
                cells << e->sgGuest->item(row, c)->text();
            shown << cells.join('|');
            if (row < r.lines.size()) {
                const MLine& l = r.lines.at(row);
                expected << QStringList{l.years, l.name, l.phone, l.idCard, l.remark}.join('|');
            } else {
                expected << "||||";
            }
        }
        if (shown == expected)
            return {};
        return "the editor shows\n  " + shown.join(", ") + "\n  model: " + expected.join(", ");
    }

    QString callLoad()
    {
        const int i = m_model.receipts.isEmpty() ? -1 : m_rng.below(int(m_model.receipts.size()));
        if (i < 0)
            return "load: nothing to load";
        const MReceipt& r = m_model.receipts.at(i);
        // The editor takes the receipt to show from this global, so it is set before
        // ShowReceipt().
        CurrentReceipt.ReceiptNO = r.number;
        editor()->BeginEdit();
        editor()->ShowReceipt();
        const QString shown = checkLoaded(r);
        if (!shown.isEmpty())
            fail(shown);
        // Leaves the editing state again, so that the next step finds the editor as it was.
        editor()->EndEdit();
        return "load " + r.number;
    }

    // Makes a receipt the list's current one, as a click on its row does.
    bool focus(const QString& number)
    {
        // The popup's items work on the current record, so the callers trigger them only when this
        // returns true.
        DataGridView* tv = list()->view();
        const int record = tv->recordByKey(number);
        tv->setFocusedRecord(record);
        return record >= 0;
    }

    QString callStatus()
    {
        const QString number = pickNumber();
        if (number.isEmpty() || !focus(number))
            return "status: nothing listed";
        const bool valid = m_rng.chance(50);
        // Queued before the trigger, because the question is asked and answered inside it.
        const QList<bool> a = answers(1);
        setAnswers(a);
        child<QAction>(list(), valid ? "miSetValid" : "miSetVoid")->trigger();
        // The user's rights do not matter here: an ordinary user may void and restore, but not
        // delete.
        if (a.first())
            expectStatus(number, valid);
        return QStringLiteral("%1 %2%3").arg(valid ? "restore" : "void", number,
                                             a.first() ? "" : " (No)");
    }

    QString callDelete()
    {
        const QString number = pickNumber();
        if (number.isEmpty() || !focus(number))
            return "delete: nothing listed";
        const QList<bool> a = answers(1);
        setAnswers(a);
        child<QAction>(list(), "miDeleteSelected")->trigger();
        // An ordinary user's attempt must leave the receipt in place even when the answer was Yes.
        if (a.first() && !isNormal())
            expectDelete(number);
        return "delete " + number + (a.first() ? "" : " (No)");
    }

    QString callDeleteAll()
    {
        const QList<bool> a = answers(1);
        setAnswers(a);
        child<QAction>(list(), "miDeleteAll")->trigger();
        // Used numbers, guests and the numbering stay, so the next receipt continues the sequence.
        if (a.first() && !isNormal())
            m_model.receipts.clear();
        return QStringLiteral("delete all%1").arg(a.first() ? "" : " (No)");
    }

    TfrmReceiptNo* numberingWindow()
    {
        child<QAction>(frmMain, "mniReceiptNO")->trigger();
        return frmMain->FindWindow<TfrmReceiptNo>();
    }

    QString callNumbering()
    {
        // The values are put in with setText, which is not held back by what the keys may enter.
        // So texts like "12a" and " 0007 " reach the save, and later saves have to cope with them.
        const Numbering n = randomNumbering();
        TfrmReceiptNo* window = numberingWindow();
        child<QCheckBox>(window, "chkPreCustom")->setChecked(n.custom);
        child<QLineEdit>(window, "edtPreCustom")->setText(n.prefix);
        child<QCheckBox>(window, "chkPreDate")->setChecked(n.date);
        child<QLineEdit>(window, "edtBeginNum")->setText(n.begin);
        QTest::mouseClick(child<QPushButton>(window, "btnSave"), Qt::LeftButton);
        window->close();
        expectNumbering(n);
        return QStringLiteral("numbering %1%2%3").arg(n.custom ? n.prefix : "-", n.date ? "+date+" : "+", n.begin);
    }

    QString callInitialization()
    {
        const QList<bool> a = answers(3);
        setAnswers(a);
        // The questions are answered through the recorder. It takes a super administrator and
        // three times Yes; a single No must leave the database as it was.
        const bool reset = InitializeSystem();
        const bool expected = isSuper() && !a.contains(false);
        if (reset != expected)
            fail(reset ? "initialized, though it must not" : "not initialized");
        if (expected) {
            expectInitialization();
            // As the next session starts: the only user left logs in.
            CurrentUser = TUser{"1", "超级管理员", {}, PowerSuper, "有效"};
            // The window stays open in this kind, so its list has to be read again to show that
            // nothing is left.
            list()->BindReceiptMain();
        }
        return QStringLiteral("initialize (%1)").arg(expected ? "done" : "not done");
    }

    QString login()
    {
        // Sets the user directly for both kinds of sequence. The name then appears as creator or
        // last editor, and the power decides what is refused. After an initialization only the
        // super administrator is left to choose.
        const MUser u = m_model.users.at(m_rng.below(int(m_model.users.size())));
        CurrentUser = TUser{"1", u.name, {}, u.power, "有效"};
        return "login " + u.power;
    }

    // --- "windows": clicks and keys on the real windows

    DataGridTree* tree() const { return list()->grid()->tree(); }
    // Where the receipt's row is on screen, scrolled into view; null when the
    // list does not show it.
    std::optional<QPoint> rowAt(const QString& number)
    {
        DataGridView* tv = list()->view();
        const QModelIndex index =
            list()->grid()->model()->indexOfRecord(tv->recordByKey(number));
        if (!index.isValid())
            return std::nullopt;
        const QModelIndex cell = index.siblingAtColumn(tv->columnIndex("ReceiptNO"));
        // Scrolled before the position is taken, since visualRect() follows the scroll position.
        tree()->scrollTo(cell);
        return tree()->visualRect(cell).center();
    }
    bool clickRow(const QString& number)
    {
        // The list's page has to be in front before its rows are located and clicked.
        frmMain->PageControl1->setCurrentIndex(0);
        const auto at = rowAt(number);
        if (!at)
            return false;
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, *at);
        return true;
    }
    // A right click on the row, and the popup's item clicked.
    bool rightClickRow(const QString& number, const QString& item)
    {
        frmMain->PageControl1->setCurrentIndex(0);
        const auto at = rowAt(number);
        if (!at)
            return false;
        rightClickAt(tree()->viewport(), *at, item);
        return true;
    }

    QString windowStep()
    {
        // Clears the texts and leftover answers of the previous step; run() reads the texts again
        // after this one.
        m_boxes->clear();
        // Out of 100 steps about 32 save, 20 edit, 16 change a state, 8 delete one, 2 delete all,
        // 10 change the numbering, 3 initialize, 4 change the filter and 5 log in.
        const int dice = m_rng.below(100);
        if (dice < 32)
            return windowSave();
        if (dice < 52)
            return windowEdit();
        if (dice < 68)
            return windowStatus();
        if (dice < 76)
            return windowDelete();
        if (dice < 78)
            return windowDeleteAll();
        if (dice < 88)
            return windowNumbering();
        if (dice < 91)
            return windowInitialization();
        if (dice < 95)
            return windowFilter();
        return login();
    }

    // The list's status box stepped with the keys; the choice outlives the
    // session (an initialization logs in again).
    QString windowFilter()
    {
        const int want = m_rng.below(3);
        frmMain->PageControl1->setCurrentIndex(0);
        QComboBox* box = list()->cbbStatus;
        box->setFocus();
        // At most five presses each way, so a box that does not follow the keys cannot hang the
        // test. m_filter is set to the wanted value regardless, and compareList then shows the
        // difference.
        for (int guard = 0; guard < 5 && box->currentIndex() < want; ++guard)
            QTest::keyClick(box, Qt::Key_Down);
        for (int guard = 0; guard < 5 && box->currentIndex() > want; ++guard)
            QTest::keyClick(box, Qt::Key_Up);
        m_filter = want;
        return "list shows " + box->currentText();
    }

    // Fills the editor as a clerk does: the guest lines first (they count the
    // heads), then counts, prices and the amount received.
    void fillEditor(const MReceipt& r)
    {
        TfrmEdit* e = editor();
        // Lines go to the row of their index, and rows without a line are emptied, so nothing from
        // an earlier receipt remains.
        for (int row = 0; row < 8; ++row) {
            const MLine* l = nullptr;
            for (const MLine& line : r.lines)
                if (line.index == row + 1)
                    l = &line;
            const QStringList cells = l ? QStringList{l->years, l->name, l->phone, l->idCard, l->remark}
                                        : QStringList{"", "", "", "", ""};
            for (int c = 0; c < 5; ++c)
                if (e->sgGuest->item(row, c + 1)->text() != cells.at(c))
                    e->sgGuest->item(row, c + 1)->setText(cells.at(c));
        }
        // Typing replaces the selected text. An empty value needs the Delete key, as typing
        // nothing would leave the old text in place.
        auto type = [](QLineEdit* edit, const QString& text) {
            edit->setFocus();
            edit->selectAll();
            if (text.isEmpty())
                QTest::keyClick(edit, Qt::Key_Delete);
            else
                typeText(edit, text);
        };
        type(e->edtMainName, r.mainName);
        type(e->edtMainPhone, r.mainPhone);
        type(e->edtMainIDCard, r.mainIDCard);
        type(e->edtAdultCount, QString::number(r.adults));
        type(e->edtChildCount, QString::number(r.children));
        type(e->edtAdultPrice, AmountFenText(r.adultFen));
        type(e->edtChildPrice, AmountFenText(r.childFen));
        type(e->edtRealTotal, AmountFenText(r.realFen));
        e->cbbRemark->setEditText(r.remark);
    }

    QString windowSave()
    {
        const MReceipt r = randomReceipt(m_rng);
        TfrmEdit* e = editor();
        // In the editing state the window works on an existing receipt, so an open one is given up
        // before a new one is filled in.
        if (e->isEditing())
            QTest::mouseClick(e->btnCancel, Qt::LeftButton);
        frmMain->PageControl1->setCurrentIndex(1);
        fillEditor(r);
        // Whether something was saved is read from the database and not from a message: a new row
        // raises the highest id. The number is then looked up by that id.
        const QString before = GetList("select max(id) from tb_ReceiptMain").value(0);
        QTest::mouseClick(e->btnSave, Qt::LeftButton);
        const QString after = GetList("select max(id) from tb_ReceiptMain").value(0);
        const bool saved = after != before;
        const QString number =
            saved ? GetList("select ReceiptNO from tb_ReceiptMain where id = ?", {after}).value(0)
                  : QString();
        expectSave(r, saved, number);
        if (saved && !m_boxes->texts.contains("保存成功，可在【历史记录】界面继续打印"))
            fail("no done message after saving");
        // The editor is ready for the next receipt under the number the settings
        // give (a used one is skipped only when saving).
        const QString shown = e->edtReceiptNo->text();
        // expectSave has already advanced beginNum, so after A0003 this is A0004, even if that
        // number is used.
        const QString settings =
            m_model.preCustom +
            (m_model.preDate ? AppClock().today().toString("yyyyMMdd") : QString()) +
            m_model.beginNum;
        if (saved && shown != settings)
            fail("the editor shows " + shown + " for the next receipt, not " + settings);
        return "save " + (saved ? number : QStringLiteral("refused"));
    }

    QString windowEdit()
    {
        // Only stored receipts here, as a deleted one has no row to double-click. The filter can
        // still hide the receipt, and then the step does nothing.
        const QString number = m_model.receipts.isEmpty()
                                   ? QString()
                                   : m_model.receipts.at(m_rng.below(int(m_model.receipts.size()))).number;
        if (number.isEmpty() || !clickRow(number))
            return "edit: nothing listed";
        const auto at = rowAt(number);
        QWidget* viewport = tree()->viewport();
        // A double click as the window system delivers it.
        QTest::mousePress(viewport, Qt::LeftButton, {}, *at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, *at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, *at);
        TfrmEdit* e = editor();
        // The double click must have no effect for an ordinary user, so the code below runs for
        // the other users only.
        if (isNormal()) {
            if (e->isEditing())
                fail("an ordinary user opened a receipt for editing");
            return "edit " + number + " refused";
        }
        if (!e->isEditing()) {
            fail("the double click did not open the receipt");
            return "edit " + number;
        }
        const int i = m_model.find(number);
        MReceipt now = m_model.receipts.at(i);
        const QString shown = checkLoaded(now);
        if (!shown.isEmpty())
            fail(shown);
        if (m_rng.chance(10)) {
            QTest::mouseClick(e->btnCancel, Qt::LeftButton);
            return "edit " + number + " cancelled";
        }
        const MReceipt fresh = randomReceipt(m_rng);
        // The lines as loaded: packed into the first rows of the grid.
        QList<MLine> loaded = now.lines;
        for (int k = 0; k < loaded.size(); ++k)
            loaded[k].index = k + 1;
        // `now` is the receipt as stored, `loaded` its lines as the grid shows them, and `target`
        // what the editor is going to hold.
        MReceipt target = now;
        if (m_rng.chance(50))
            target.mainName = fresh.mainName;
        if (m_rng.chance(30)) {
            target.mainPhone = fresh.mainPhone;
            target.mainIDCard = fresh.mainIDCard;
        }
        if (m_rng.chance(50)) {
            target.adults = fresh.adults;
            target.children = fresh.children;
            target.adultFen = fresh.adultFen;
            target.childFen = fresh.childFen;
        }
        target.realFen = m_rng.chance(40) ? fresh.realFen : now.realFen;
        if (m_rng.chance(30))
            target.remark = fresh.remark;
        target.lines = m_rng.chance(40) ? fresh.lines : loaded;
        // Half of the edits that would remove all lines keep them instead, so that receipts with
        // lines do not become rare.
        if (target.lines.isEmpty() && !loaded.isEmpty() && m_rng.chance(50))
            target.lines = loaded;
        // Meanwhile, in the history list, the same receipt is voided, restored or
        // deleted.
        const qint64 seenVersion = now.version;
        QString meanwhile;
        if (m_rng.chance(25)) {
            const int what = m_rng.below(4);
            const char* item = what == 0   ? "miSetVoid"
                               : what == 1 ? "miSetValid"
                               : what == 2 ? "miDeleteSelected"
                                           : "miDeleteAll";
            m_boxes->answers = {true};
            // The editor stays open on its own page while the list is used, and the page is
            // switched back before filling. A receipt hidden by the filter cannot be clicked, and
            // then nothing happens meanwhile.
            if (clickRow(number)) {
                child<QAction>(list(), item)->trigger();
                meanwhile = what == 0   ? " (voided meanwhile)"
                            : what == 1 ? " (restored meanwhile)"
                                        : " (deleted meanwhile)";
                if (what == 2) {
                    expectDelete(number);
                } else if (what == 3) {
                    m_model.receipts.clear();
                } else {
                    // Restoring a receipt that is already valid does not raise the version, so the
                    // save below has to go through in that case. A real change of state leads to
                    // the refusal.
                    expectStatus(number, what == 1);
                    now.valid = what == 1;
                    target.valid = now.valid;
                }
            }
            frmMain->PageControl1->setCurrentIndex(1);
        }
        fillEditor(target);
        QTest::mouseClick(e->btnEdit, Qt::LeftButton);
        if (meanwhile == " (deleted meanwhile)") {
            // The change is refused and the editor keeps it, for the clerk to decide.
            if (!e->isEditing())
                fail("the editor left the changes of a deleted receipt");
            if (!m_boxes->texts.contains(QStringLiteral("单据“%1”已不存在，修改没有保存。").arg(number)))
                fail("no notice that the receipt is gone");
            // The changes are dropped here, so that the next step does not begin with a receipt
            // that no longer exists.
            QTest::mouseClick(e->btnCancel, Qt::LeftButton);
            return "edit " + number + meanwhile;
        }
        // The stored version moved on while the editor was open. Nothing of `target` goes into the
        // model: the receipt must stay as the other change left it.
        if (const MReceipt& stored = m_model.receipts.at(i); stored.version != seenVersion) {
            // Changed under the editor: refused, and the editor shows it as stored.
            if (!e->isEditing())
                fail("the editor saved over a receipt changed meanwhile");
            const QString notice = QStringLiteral("单据“%1”在打开之后").arg(number);
            if (!std::any_of(m_boxes->texts.cbegin(), m_boxes->texts.cend(),
                             [&notice](const QString& text) {
                                 return text.startsWith(notice) && text.contains("修改没有保存");
                             }))
                fail("no notice that the receipt was changed meanwhile");
            // The editor must have loaded the stored values in place of the typed ones.
            if (const QString loadedNow = checkLoaded(stored); !loadedNow.isEmpty())
                fail(loadedNow);
            QTest::mouseClick(e->btnCancel, Qt::LeftButton);
            return "edit " + number + meanwhile + " refused";
        }
        if (e->isEditing()) {
            fail("the changes were not saved");
            return "edit " + number;
        }
        // Lines that the clerk did not change stay as stored, gaps and all.
        if (target.lines == loaded) {
            target.lines = now.lines;
        } else {
            for (const MLine& l : target.lines)
                m_model.registerGuest(l.name, l.idCard);
        }
        target.lastEditor = CurrentUser.Realname;
        ++target.version;
        m_model.receipts[i] = target;
        return "edit " + number + meanwhile;
    }

    QString windowStatus()
    {
        const QString number = pickNumber();
        if (number.isEmpty())
            return "status: nothing listed";
        const bool valid = m_rng.chance(50);
        const QList<bool> a = answers(1);
        m_boxes->answers = a;
        const char* item = valid ? "miSetValid" : "miSetVoid";
        // Two ways to the same operation: the popup opened by a right click, or a click on the row
        // followed by the action itself.
        if (m_rng.chance(50)) {
            if (!rightClickRow(number, item))
                return "status: " + number + " not listed";
        } else {
            if (!clickRow(number))
                return "status: " + number + " not listed";
            child<QAction>(list(), item)->trigger();
        }
        // Applies to every user, as in callStatus.
        if (a.first())
            expectStatus(number, valid);
        return QStringLiteral("%1 %2%3").arg(valid ? "restore" : "void", number,
                                             a.first() ? "" : " (No)");
    }

    QString windowDelete()
    {
        const QString number = pickNumber();
        if (number.isEmpty())
            return "delete: nothing listed";
        const QList<bool> a = answers(1);
        m_boxes->answers = a;
        if (m_rng.chance(50)) {
            if (!rightClickRow(number, "miDeleteSelected"))
                return "delete: " + number + " not listed";
        } else {
            if (!clickRow(number))
                return "delete: " + number + " not listed";
            child<QAction>(list(), "miDeleteSelected")->trigger();
        }
        // Deleting is closed to ordinary users, whichever of the two ways was taken.
        if (a.first() && !isNormal())
            expectDelete(number);
        return "delete " + number + (a.first() ? "" : " (No)");
    }

    QString windowDeleteAll()
    {
        const QList<bool> a = answers(1);
        m_boxes->answers = a;
        frmMain->PageControl1->setCurrentIndex(0);
        child<QAction>(list(), "miDeleteAll")->trigger();
        if (a.first() && !isNormal())
            m_model.receipts.clear();
        return QStringLiteral("delete all%1").arg(a.first() ? "" : " (No)");
    }

    QString windowNumbering()
    {
        // Once stripped, " 0007 " becomes "0007" and "12a" becomes "12"; the model is given the
        // stripped text, too.
        Numbering n = randomNumbering();
        // The box takes digits only, from the keys.
        n.begin.remove(QRegularExpression("[^0-9]"));
        child<QAction>(frmMain, "mniReceiptNO")->trigger();
        auto* window = frmMain->FindWindow<TfrmReceiptNo>();
        if (!window || !window->isVisible()) {
            fail("the numbering window does not open");
            return "numbering";
        }
        if (!QTest::qWaitForWindowExposed(window))
            fail("the numbering window does not show");
        // A click toggles the box, so it is made only when the state differs from the wanted one.
        auto check = [](QCheckBox* box, bool on) {
            if (box->isChecked() != on)
                QTest::mouseClick(box, Qt::LeftButton);
        };
        auto type = [](QLineEdit* edit, const QString& text) {
            edit->setFocus();
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Delete);
            typeText(edit, text);
        };
        // The prefix is typed with the box ticked, and the box is set to its wanted state
        // afterwards. So saves also occur with a prefix typed in but not ticked, and these must
        // store an empty one.
        check(child<QCheckBox>(window, "chkPreCustom"), true);
        type(child<QLineEdit>(window, "edtPreCustom"), n.prefix);
        check(child<QCheckBox>(window, "chkPreCustom"), n.custom);
        check(child<QCheckBox>(window, "chkPreDate"), n.date);
        type(child<QLineEdit>(window, "edtBeginNum"), n.begin);
        QTest::mouseClick(child<QPushButton>(window, "btnSave"), Qt::LeftButton);
        QTest::keyClick(window, Qt::Key_Escape);
        expectNumbering(n);
        return QStringLiteral("numbering %1%2%3").arg(n.custom ? n.prefix : "-", n.date ? "+date+" : "+", n.begin);
    }

    QString windowInitialization()
    {
        const QList<bool> a = answers(3);
        m_boxes->answers = a;
        const bool expected = isSuper() && !a.contains(false);
        // The QPointer turns null when the window is destroyed. A plain pointer could not tell a
        // new window that happens to get the same address from the old one.
        QPointer<TfrmMain> before = frmMain;
        // Set before the trigger, since the login window may come up while the action is still
        // running.
        m_boxes->login = expected;
        child<QAction>(frmMain, "N6")->trigger();
        if (expected) {
            // The session ends; the login window asks again and a new main window opens.
            if (!QTest::qWaitFor([&] { return !before && frmMain && frmMain->isVisible(); }, 20000)) {
                fail("no new session after the initialization");
                return "initialize";
            }
            frmMain->resize(1024, 700);
            if (!QTest::qWaitForWindowExposed(frmMain))
                fail("the new main window does not show");
            // m_filter is left alone: the status box keeps its choice into the new session, and
            // compareList goes on checking by it.
            expectInitialization();
            if (CurrentUser.Realname != "超级管理员")
                fail("logged in as " + CurrentUser.Realname);
        } else if (!before || frmMain != before) {
            fail("the session ended without an initialization");
        }
        return QStringLiteral("initialize (%1)").arg(expected ? "done" : "not done");
    }

    Kind m_kind;
    bool m_background; // the list is read on its reader thread
    Rng m_rng;
    Model m_model;
    QStringList m_log;
    // Written by fail() during a step and read by run() after it.
    QString m_failure;
    int m_filter = 0; // the history list's status box
    // Set for "calls" only, m_boxes for "windows" only. Code shared by both kinds tests which one
    // is there.
    std::unique_ptr<DialogRecorder> m_recorder;
    std::unique_ptr<RealDialogs> m_boxes;
};

} // namespace

// Each test function runs one kind of sequence through runSequences(). They share the fixed date,
// so numbers with the date contain 20260615 on whatever day the tests run.
class TestModel : public QObject
{
    Q_OBJECT

    // Numbers carry the date; a sequence must not see the day change under it.
    ScopedClock m_clock{QDateTime(QDate(2026, 6, 15), QTime(10, 0))};

private:
    // With `background`, the history list reads every list on its reader thread,
    // so that operations come while a read is still running.
    void runSequences(Kind kind, int count, int steps, bool background = false)
    {
        // One home serves all sequences of the call; start() empties and refills the tables for
        // each.
        TestHome home;
        if (background)
            qputenv("TABIRO_LIST_SYNC_MS", "0");
        const char* name = background ? (kind == Kind::Calls ? "calls, list in the background"
                                                              : "windows, list in the background")
                                       : (kind == Kind::Calls ? "calls" : "windows");
        const quint32 seed = firstSeed();
        int checked = 0;
        for (int i = 0; i < count; ++i) {
            // The failure message names this seed and not the first one, so that the failing
            // sequence can be replayed without those before it.
            const quint32 s = seed + quint32(i);
            Sequence sequence(kind, s, background);
            const QString failure = sequence.run(steps);
            if (!failure.isEmpty())
                QFAIL(qPrintable(QStringLiteral("TABIRO_MODEL_SEED=%1 (%2 sequence %3): %4")
                                     .arg(s)
                                     .arg(QString::fromLatin1(name))
                                     .arg(i + 1)
                                     .arg(failure)));
            ++checked;
        }
        qInfo("%s: %d sequences of %d steps checked", name, checked, steps);
    }

private slots:
    void cleanup()
    {
        // Also runs after a failed test. Without it the next test would go on with this window, as
        // start() builds one only when there is none.
        delete frmMain;
        // The variable holds for the whole process, so it is taken back here, even when a failure
        // left runSequences() early.
        qunsetenv("TABIRO_LIST_SYNC_MS");
        CurrentUser = TUser{};
        CurrentReceipt = TReceiptMain{};
    }

    void callSequences() { runSequences(Kind::Calls, sequencesOfEachKind(), 30); }
    // At least one sequence, whatever the division gives. So with TABIRO_MODEL_SEQUENCES=1 each of
    // the four functions still runs one, and a seed of any of them can be replayed.
    void windowSequences() { runSequences(Kind::Windows, qMax(1, sequencesOfEachKind() / 4), 25); }
    void callSequencesListInBackground()
    {
        runSequences(Kind::Calls, qMax(1, sequencesOfEachKind() / 2), 30, true);
    }
    void windowSequencesListInBackground()
    {
        runSequences(Kind::Windows, qMax(1, sequencesOfEachKind() / 8), 25, true);
    }
};

QTEST_MAIN(TestModel)
#include "tst_model.moc"
