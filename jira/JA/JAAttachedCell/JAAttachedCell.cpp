#include "jira/JA/JAAttachedCell/JAAttachedCell.h"

#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

#include <vector>

namespace tressok {

namespace {

// One piece of a Qt date-time format: a run of one field letter, or literal text (quoted text
// stays quoted).
struct FormatToken {
    QString text;
    bool field = false;
};

std::vector<FormatToken> tokenize(const QString &format)
{
    std::vector<FormatToken> tokens;
    const auto appendLiteral = [&tokens](const QString &text) {
        if (!tokens.empty() && !tokens.back().field)
            tokens.back().text += text;
        else
            tokens.push_back({text, false});
    };
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            qsizetype end = format.indexOf(QLatin1Char('\''), i + 1);
            end = end < 0 ? format.size() : end + 1;
            appendLiteral(format.mid(i, end - i));
            i = end;
        } else if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))) {
            qsizetype end = i + 1;
            while (end < format.size() && format.at(end) == c)
                ++end;
            tokens.push_back({format.mid(i, end - i), true});
            i = end;
        } else {
            appendLiteral(QString(c));
            ++i;
        }
    }
    return tokens;
}

bool isSeparator(const FormatToken &token)
{
    if (token.field)
        return false;
    for (const QChar c : token.text) {
        if (!c.isSpace() && !c.isPunct())
            return false;
    }
    return true;
}

QString joined(const std::vector<FormatToken> &tokens)
{
    QString format;
    for (const FormatToken &token : tokens)
        format += token.text;
    return format.trimmed();
}

// The locale's medium date form, made from its long one as the platform's medium style reads: no
// weekday, the month abbreviated.
QString mediumDateFormat(const QLocale &locale)
{
    std::vector<FormatToken> tokens = tokenize(locale.dateFormat(QLocale::LongFormat));
    for (size_t i = 0; i < tokens.size();) {
        FormatToken &token = tokens[i];
        if (!(token.field && token.text.startsWith(QLatin1Char('d')) && token.text.size() >= 3)) {
            if (token.field && token.text == QStringLiteral("MMMM"))
                token.text = QStringLiteral("MMM");
            ++i;
            continue;
        }
        // The weekday goes, with the separator that tied it to the rest: the one after it at the
        // start, the one before it at the end, one of two in between. Text that is not a mere
        // separator (a "day" sign) stays.
        tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i));
        const bool separatorBefore = i > 0 && isSeparator(tokens[i - 1]);
        const bool separatorAfter = i < tokens.size() && isSeparator(tokens[i]);
        if (i == 0 && separatorAfter) {
            tokens.erase(tokens.begin());
        } else if (separatorBefore && (i == tokens.size() || separatorAfter)) {
            tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i - 1));
            --i;
        }
    }
    return joined(tokens);
}

// The locale's medium time form: its short one with the seconds after the minutes, set off as
// the minutes are.
QString mediumTimeFormat(const QLocale &locale)
{
    std::vector<FormatToken> tokens = tokenize(locale.timeFormat(QLocale::ShortFormat));
    for (const FormatToken &token : tokens) {
        if (token.field && token.text.startsWith(QLatin1Char('s')))
            return joined(tokens);
    }
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].field && tokens[i].text.startsWith(QLatin1Char('m'))) {
            const QString separator = i > 0 && isSeparator(tokens[i - 1]) ? tokens[i - 1].text : QStringLiteral(":");
            tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(i + 1),
                          {FormatToken{separator, false}, FormatToken{QStringLiteral("ss"), true}});
            break;
        }
    }
    return joined(tokens);
}

} // namespace

JAAttachedCell::JAAttachedCell(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("jaAttachedCell"));
    titleLabel = new QLabel(this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    titleLabel->setTextFormat(Qt::PlainText);
    sizeLabel = new QLabel(this);
    sizeLabel->setObjectName(QStringLiteral("sizeLabel"));
    dateLabel = new QLabel(this);
    dateLabel->setObjectName(QStringLiteral("dateLabel"));
    for (QLabel *label : {sizeLabel, dateLabel}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor(0x6b, 0x77, 0x8c));
        label->setPalette(palette);
    }
    downloadButton = new QPushButton(QStringLiteral("Download"), this);
    downloadButton->setObjectName(QStringLiteral("downloadButton"));
    downloadButton->setAutoDefault(false);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(10, 6, 10, 6);
    grid->setVerticalSpacing(2);
    grid->addWidget(titleLabel, 0, 0, 1, 2);
    grid->addWidget(sizeLabel, 1, 0);
    grid->addWidget(dateLabel, 1, 1);
    grid->addWidget(downloadButton, 0, 2, 2, 1, Qt::AlignVCenter);
    grid->setColumnStretch(1, 1);
}

void JAAttachedCell::setAttachment(const std::shared_ptr<const JAAttachmentObject> &attachment)
{
    attachmetn = attachment;
    titleLabel->setText(attachment ? attachment->name() : QString());
    sizeLabel->setText(attachment ? sizeText(attachment->size()) : QString());
    dateLabel->setText(attachment ? dateText(attachment->date()) : QString());
}

QString JAAttachedCell::sizeText(quint64 bytes)
{
    return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / 1024.0 / 1024.0, 0, 'f', 2);
}

QString JAAttachedCell::dateText(const std::optional<QDateTime> &date)
{
    if (!date)
        return {};
    const QLocale locale;
    return locale.toString(date->toLocalTime(), mediumDateFormat(locale) + QLatin1Char(' ') + mediumTimeFormat(locale));
}

} // namespace tressok
