/*
 * Shows the given reason, a code field and Sign In and Cancel buttons. Sign In is enabled only
 * while the trimmed code is not empty. m_reported lets at most one of codeEntered and cancelled be
 * emitted per window. The window deletes itself when closed.
 */
#include "sources/SourceProvider/ViewControllers/Views/HBDropboxCodeWindow.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

HBDropboxCodeWindow::HBDropboxCodeWindow(const QString &reason, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("HBDropboxCodeWindow"));
    setWindowTitle(QStringLiteral("Sign in to Dropbox"));
    // The window frees itself when it closes, so a raw pointer kept elsewhere becomes invalid
    // after that.
    setAttribute(Qt::WA_DeleteOnClose);
    // Window modality is set only when there is a parent window to block.
    if (parent)
        setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    auto *explanation = new QLabel(this);
    explanation->setObjectName(QStringLiteral("reasonLabel"));
    // The reason text is shown exactly as given and is not read as markup.
    explanation->setTextFormat(Qt::PlainText);
    explanation->setWordWrap(true);
    explanation->setText(reason + QStringLiteral("\n\nSign in to Dropbox in the browser window that opens now and allow "
                                                 "access. Dropbox then shows a code: paste it here."));
    m_codeField = new QLineEdit(this);
    m_codeField->setObjectName(QStringLiteral("codeField"));
    m_codeField->setPlaceholderText(QStringLiteral("Code from Dropbox"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_signIn = buttons->addButton(QStringLiteral("Sign In"), QDialogButtonBox::AcceptRole);
    m_signIn->setObjectName(QStringLiteral("signInButton"));
    m_signIn->setEnabled(false);
    layout->addWidget(explanation);
    layout->addWidget(m_codeField);
    layout->addWidget(buttons);
    connect(m_codeField, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_signIn->setEnabled(!text.trimmed().isEmpty()); });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        const QString code = m_codeField->text().trimmed();
        // Repeats the button's rule and drops a second confirmation after a result was already
        // reported.
        if (code.isEmpty() || m_reported)
            return;
        // The flag is set before the signal, so a rejection that follows reports nothing more.
        m_reported = true;
        emit codeEntered(code);
        accept();
    });
    // Cancel, Escape or closing the window all end here and emit cancelled, unless a code was
    // already reported.
    connect(this, &QDialog::rejected, this, [this] {
        if (m_reported)
            return;
        m_reported = true;
        emit cancelled();
    });
    resize(420, 200);
}
