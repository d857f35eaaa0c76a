#pragma once

#include <QComboBox>

class QStandardItemModel;

// A drop-down list whose items carry a check mark, a description (shown in the
// list) and a short description. The edit part shows the short descriptions of
// the checked items in item order, joined by the delimiter, or the empty text
// when nothing is checked. A click on an item in the open list (press and release
// on that item) checks or unchecks it and leaves the list open; the click that
// opens the list, and Enter, tick nothing; Space toggles the current item.
class CheckComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit CheckComboBox(QWidget* parent = nullptr);

    // An empty short description stands for the description.
    int addCheckItem(const QString& description, const QString& shortDescription = {});
    void clearItems();
    int itemCount() const { return count(); }
    QString description(int index) const;
    QString shortDescription(int index) const;
    bool isChecked(int index) const;
    void setChecked(int index, bool checked);
    QStringList checkedDescriptions() const;

    QString delimiter() const { return m_delimiter; }
    void setDelimiter(const QString& delimiter);
    QString emptyText() const { return m_emptyText; }
    void setEmptyText(const QString& text);

    // What the box shows and what the windows store.
    QString text() const;

    void showPopup() override;

    int itemIndex() const { return currentIndex(); }
    void setItemIndex(int index) { setCurrentIndex(index); }

signals:
    void checkedChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void textChangedInternally();

    // The item a press in the open list landed on; only a release on the same
    // item toggles it.
    int m_pressedRow = -1;

    QStandardItemModel* m_model;
    QString m_delimiter = QStringLiteral("、");
    QString m_emptyText = QStringLiteral("请选择");
};
