#pragma once
// A small window that asks for the name of a new folder. The list pane can make it; the dialog
// that users see for a new folder is an alert of the list pane.
#include <QDialog>

class QLineEdit;

class HBAddFolderWC : public QDialog {
    Q_OBJECT
public:
    explicit HBAddFolderWC(QWidget *parent = nullptr);

    // Background, title and the name field's look.
    void windowDidLoad();

    QLineEdit *nameField() const { return m_nameField; }
    void setNameField(QLineEdit *field) { m_nameField = field; }

private:
    QLineEdit *m_nameField = nullptr;
};
