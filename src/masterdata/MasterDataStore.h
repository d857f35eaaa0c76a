#pragma once

#include <QString>

// Writing guests, tours and the name lists (pay types, remarks). Values come
// read from the windows as texts; nothing here looks at a window. Failures of
// the database are reported by the data layer, so these answer only yes or no.

// One guest as texts.
struct TGuest
{
    QString id;
    QString Years;
    QString Name;
    QString Phone;
    QString IDCard;
    QString Remark;
};

// One tour as texts; numbers and dates are converted where they are stored.
struct TTours
{
    QString id;
    QString Destination;
    QString StartDate;
    QString Bus;
    QString AdultPrice;
    QString ChildPrice;
    QString Remark;
};

// One row of a name list.
struct TBaseData
{
    QString Id;
    QString Name;
};

// Whether a guest with this name and identity card number is registered.
bool GuestExists(const QString& Name, const QString& IDCard);
// Registers a guest; callers test GuestExists first.
bool InsertGuest(const QString& Years, const QString& Name, const QString& Phone,
                 const QString& IDCard, const QString& Remark);
bool InsertGuest(const TGuest& guest);
// Writes every field of the guest stored under guest.id.
bool UpdateGuest(const TGuest& guest);
bool DeleteGuest(const QString& id);
bool DeleteAllGuests();

// Whether a tour with this destination exists.
bool TourExists(const QString& Destination);
bool InsertTour(const TTours& tour);
// Writes every field of the tour stored under tour.id.
bool UpdateTour(const TTours& tour);
bool DeleteTour(const QString& id);
bool DeleteAllTours();

// The name lists live in tables with the columns ID and Name. A table name
// that is not a plain identifier is refused before it reaches SQL.
// Whether `Table` has a row whose Name equals `Name`.
bool NameExists(const QString& Table, const QString& Name);
bool InsertName(const QString& Table, const QString& Name);
bool UpdateName(const QString& Table, const TBaseData& row);
bool DeleteName(const QString& Table, const QString& id);
bool DeleteAllNames(const QString& Table);
