#include "ui/messagedialog.h"

#include "ui/palette.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kGlyphSize = 32;

QString titleFor(const QString &title)
{
    return title.isEmpty() ? QStringLiteral("Orvane") : title;
}

} // namespace

MessageDialog::MessageDialog(Kind kind, const QString &title, const QString &text,
                             QDialogButtonBox::StandardButtons buttons, QWidget *parent)
    : FramelessDialog(parent)
    , shownKind(kind)
{
    setTitle(titleFor(title));
    setWindowTitle(titleFor(title));
    setObjectName(QStringLiteral("messageDialog"));
    setupTitleBar();

    auto *body = new QHBoxLayout;
    body->setContentsMargins(24, 20, 24, 16);
    body->setSpacing(16);
    auto *glyph = new QLabel(this);
    glyph->setObjectName(QStringLiteral("messageGlyph"));
    glyph->setPixmap(kindGlyph(kind, kGlyphSize));
    glyph->setAlignment(Qt::AlignTop);
    body->addWidget(glyph, 0, Qt::AlignTop);

    textColumn = new QVBoxLayout;
    textColumn->setSpacing(12);
    textLabel = new QLabel(text, this);
    textLabel->setObjectName(QStringLiteral("messageText"));
    // Names, paths and server texts go into these; a "<" is a character.
    textLabel->setTextFormat(Qt::PlainText);
    textLabel->setWordWrap(true);
    textLabel->setMinimumWidth(320);
    textColumn->addWidget(textLabel);
    textColumn->addStretch();
    body->addLayout(textColumn, 1);

    auto *outer = new QVBoxLayout;
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(body, 1);

    box = new QDialogButtonBox(buttons, this);
    box->setContentsMargins(24, 0, 24, 20);
    const struct { QDialogButtonBox::StandardButton which; const char *text; } captions[] = {
        {QDialogButtonBox::Ok, QT_TR_NOOP("OK")},         {QDialogButtonBox::Yes, QT_TR_NOOP("Yes")},
        {QDialogButtonBox::No, QT_TR_NOOP("No")},         {QDialogButtonBox::Cancel, QT_TR_NOOP("Cancel")},
        {QDialogButtonBox::Close, QT_TR_NOOP("Close")},   {QDialogButtonBox::Retry, QT_TR_NOOP("Retry")},
    };
    for (const auto &caption : captions)
        styleBoxButton(box->button(caption.which), tr(caption.text));
    outer->addWidget(box);
    contentLayout->addLayout(outer);

    connect(box, &QDialogButtonBox::clicked, this, [this](QAbstractButton *clicked) {
        answer = box->standardButton(clicked);
        switch (box->buttonRole(clicked)) {
        case QDialogButtonBox::AcceptRole:
        case QDialogButtonBox::YesRole:
            accept();
            break;
        default:
            reject();
            break;
        }
    });

    fitToContent();
}

void MessageDialog::fitToContent()
{
    // The text wraps: its height follows from the width the dialog takes.
    ensurePolished();
    layout()->activate();
    const int w = qMax(440, minimumSizeHint().width());
    const int h = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(w) : 0;
    setFixedSize(w, qMax(h, minimumSizeHint().height()));
}

QString MessageDialog::text() const
{
    return textLabel->text();
}

void MessageDialog::setDefaultButton(QDialogButtonBox::StandardButton which)
{
    for (QAbstractButton *b : box->buttons()) {
        if (auto *push = qobject_cast<QPushButton *>(b))
            push->setDefault(box->standardButton(b) == which);
    }
    if (QPushButton *chosen = box->button(which))
        chosen->setFocus(Qt::OtherFocusReason);
}

QPushButton *MessageDialog::button(QDialogButtonBox::StandardButton which) const
{
    return box->button(which);
}

QCheckBox *MessageDialog::addCheckBox(const QString &text)
{
    if (!check) {
        check = new QCheckBox(text, this);
        check->setObjectName(QStringLiteral("messageCheck"));
        textColumn->insertWidget(1, check);
        fitToContent();
    } else {
        check->setText(text);
    }
    return check;
}

void MessageDialog::setTextSelectable(bool selectable)
{
    textLabel->setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
}

QDialogButtonBox::StandardButton MessageDialog::ask()
{
    answer = QDialogButtonBox::NoButton;
    exec();
    return answer;
}

QDialogButtonBox::StandardButton MessageDialog::question(QWidget *parent, const QString &title, const QString &text,
                                                         QDialogButtonBox::StandardButtons buttons,
                                                         QDialogButtonBox::StandardButton defaultButton)
{
    MessageDialog dialog(Kind::Question, title, text, buttons, parent);
    if (defaultButton != QDialogButtonBox::NoButton)
        dialog.setDefaultButton(defaultButton);
    return dialog.ask();
}

void MessageDialog::information(QWidget *parent, const QString &title, const QString &text)
{
    MessageDialog(Kind::Information, title, text, QDialogButtonBox::Ok, parent).ask();
}

void MessageDialog::warning(QWidget *parent, const QString &title, const QString &text)
{
    MessageDialog(Kind::Warning, title, text, QDialogButtonBox::Ok, parent).ask();
}

void MessageDialog::critical(QWidget *parent, const QString &title, const QString &text)
{
    MessageDialog(Kind::Critical, title, text, QDialogButtonBox::Ok, parent).ask();
}

QPixmap MessageDialog::kindGlyph(Kind kind, int s)
{
    QPixmap pixmap(s, s);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QString colour = Palette::Accent;
    if (kind == Kind::Warning)
        colour = Palette::Warning;
    else if (kind == Kind::Critical)
        colour = Palette::Danger;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(colour));
    p.drawEllipse(QRectF(1, 1, s - 2, s - 2));
    // The sign is cut out of the disc, so it shows the dialog's background.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setBrush(Qt::black);
    const qreal c = s / 2.0;
    const qreal w = s * 0.12;
    switch (kind) {
    // No question mark: a question is told by its answers, and the "?"
    // icon reads as help.
    case Kind::Question:
    case Kind::Information:
        p.drawEllipse(QPointF(c, s * 0.28), w * 0.7, w * 0.7);
        p.drawRoundedRect(QRectF(c - w / 2, s * 0.42, w, s * 0.36), w / 2, w / 2);
        break;
    case Kind::Warning:
        p.drawRoundedRect(QRectF(c - w / 2, s * 0.2, w, s * 0.38), w / 2, w / 2);
        p.drawEllipse(QPointF(c, s * 0.72), w * 0.7, w * 0.7);
        break;
    case Kind::Critical: {
        QPen pen(Qt::black, w, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(QPointF(s * 0.34, s * 0.34), QPointF(s * 0.66, s * 0.66));
        p.drawLine(QPointF(s * 0.66, s * 0.34), QPointF(s * 0.34, s * 0.66));
        break;
    }
    }
    return pixmap;
}
