/*
 * Builds a small dialog with a name field and OK and Cancel buttons that accept or reject it; the
 * typed name stays in nameField for the code that shows it.
 */
#include "sources/SourceProvider/ViewControllers/Views/HBAddFolderWC.h"

#include "sources/PublicHelpers/HBHex.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

HBAddFolderWC::HBAddFolderWC(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("HBAddFolderWC"));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("Name:"), this);
    m_nameField = new QLineEdit(this);
    m_nameField->setObjectName(QStringLiteral("nameField"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(label);
    layout->addWidget(m_nameField);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The size is fixed, so the dialog can't be resized.
    setFixedSize(320, 130);
}

// The constructor does not apply the background colour or the window title; they take effect only
// once this is called.
void HBAddFolderWC::windowDidLoad()
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, HBHex::colorFromHexadecimalValue(QStringLiteral("0F2948")));
    // White text is set together with the dark background so that the label stays readable.
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    setWindowTitle(QStringLiteral("New Folder"));
}
