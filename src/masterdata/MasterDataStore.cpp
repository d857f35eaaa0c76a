/*
 * Turns the records of the master-data windows into SQL on the guest, tour and name-list tables.
 * Values are bound as parameters, and ids arrive as text and are converted to numbers for the
 * where clause. Table names cannot be bound, so the writing functions for name lists insert them
 * into the statement text only after IsPlainIdentifier accepts them. No state is kept between
 * calls; a caller tests for an existing row itself before inserting.
 */
#include "masterdata/MasterDataStore.h"

#include "storage/DbHelper.h"
#include "storage/SqlIdentifier.h"

// Both values must match, so two guests who share a name but have different card numbers count as
// different.
bool GuestExists(const QString& Name, const QString& IDCard)
{
    return Exists(QStringLiteral("select Name from tb_Guest where Name = ? and IDCard = ?"),
                  {Name, IDCard});
}

// The ID column is not written, so the database has to assign it.
bool InsertGuest(const QString& Years, const QString& Name, const QString& Phone,
                 const QString& IDCard, const QString& Remark)
{
    return ExecInsert(QStringLiteral("insert into tb_Guest (Years, Name, Phone, IDCard, Remark) "
                                     "values (?, ?, ?, ?, ?)"),
                      {Years, Name, Phone, IDCard, Remark});
}

// guest.id is ignored: a new row does not take over the id of the row picked last.
bool InsertGuest(const TGuest& guest)
{
    return InsertGuest(guest.Years, guest.Name, guest.Phone, guest.IDCard, guest.Remark);
}

bool UpdateGuest(const TGuest& guest)
{
    // The values must stand in the order of the question marks, with the id last. An id text that
    // is not a number converts to 0, so the statement then looks for row 0.
    return ExecUpdate(QStringLiteral("update tb_Guest set Years = ?, Name = ?, Phone = ?, "
                                     "IDCard = ?, Remark = ? where ID = ?"),
                      {guest.Years, guest.Name, guest.Phone, guest.IDCard, guest.Remark,
                       guest.id.toLongLong()});
}

bool DeleteGuest(const QString& id)
{
    return ExecDelete(QStringLiteral("delete from tb_Guest where ID = ?"), {id.toLongLong()});
}

bool DeleteAllGuests()
{
    return ExecDelete(QStringLiteral("delete from tb_Guest"));
}

bool TourExists(const QString& Destination)
{
    return Exists(QStringLiteral("select Destination from tb_Tours where Destination = ?"),
                  {Destination});
}

namespace {
// An empty price is no price: stored as null, which the price edits show as
// empty, and which a numeric column on the server accepts where '' is refused.
QVariant priceValue(const QString& text)
{
    // " 380 " is stored as 380, while "" and "   " both become null. A price of "0" is text like
    // any other and stays 0.
    return text.trimmed().isEmpty() ? QVariant() : QVariant(text.trimmed());
}
} // namespace

bool InsertTour(const TTours& tour)
{
    return ExecInsert(
        QStringLiteral("insert into tb_Tours (Destination, StartDate, Bus, AdultPrice, "
                       "ChildPrice, Remark) values (?, ?, ?, ?, ?, ?)"),
        {tour.Destination, tour.StartDate, tour.Bus, priceValue(tour.AdultPrice),
         priceValue(tour.ChildPrice), tour.Remark});
}

bool UpdateTour(const TTours& tour)
{
    // Prices pass through priceValue here as in InsertTour, so clearing a price edit and saving
    // replaces the stored price with null.
    return ExecUpdate(QStringLiteral("update tb_Tours set Destination = ?, StartDate = ?, Bus = ?, "
                                     "AdultPrice = ?, ChildPrice = ?, Remark = ? where ID = ?"),
                      {tour.Destination, tour.StartDate, tour.Bus, priceValue(tour.AdultPrice),
                       priceValue(tour.ChildPrice), tour.Remark, tour.id.toLongLong()});
}

bool DeleteTour(const QString& id)
{
    return ExecDelete(QStringLiteral("delete from tb_Tours where ID = ?"), {id.toLongLong()});
}

bool DeleteAllTours()
{
    return ExecDelete(QStringLiteral("delete from tb_Tours"));
}

bool NameExists(const QString& Table, const QString& Name)
{
    return Exists(Table, QStringLiteral("Name"), Name);
}

bool InsertName(const QString& Table, const QString& Name)
{
    // The && stops before any SQL is built when the table name is refused; the caller then gets
    // the same false as for a failed insert.
    return IsPlainIdentifier(Table) &&
           ExecInsert(QStringLiteral("insert into %1(Name) values(?)").arg(Table), {Name});
}

bool UpdateName(const QString& Table, const TBaseData& row)
{
    // Only the name changes; row.Id selects the row and is never rewritten.
    return IsPlainIdentifier(Table) &&
           ExecUpdate(QStringLiteral("update %1 set Name = ? where ID = ?").arg(Table),
                      {row.Name, row.Id.toLongLong()});
}

bool DeleteName(const QString& Table, const QString& id)
{
    return IsPlainIdentifier(Table) &&
           ExecDelete(QStringLiteral("delete from %1 where ID = ?").arg(Table), {id.toLongLong()});
}

bool DeleteAllNames(const QString& Table)
{
    // There is no where clause: the table is emptied but remains.
    return IsPlainIdentifier(Table) && ExecDelete(QStringLiteral("delete from %1").arg(Table));
}
