/*
 * Renders widgets under the application's own dark style sheet and checks what comes out: pixel
 * colours in grabbed images, palette colours, font sizes and widths. initTestCase has to succeed
 * first, because it loads the sheet and installs it, with the Fusion style, on the application
 * object that the test slots share. The rendering slots build their own widgets, show them, wait
 * for exposure and then measure, since style rules and layouts take effect on polish and show.
 * Free helpers do the measuring: near compares colours, rowWidths describes shapes and contrast
 * judges legibility.
 */
#include "base/config.h"
#include "data/database.h"
#include "download/downloadqueue.h"
#include "games/gameinfo.h"
#include "testprofile.h"
#include "ui/friendspanel.h"
#include "ui/gamedetailpage.h"
#include "ui/installpathdialog.h"
#include "ui/messagedialog.h"
#include "ui/palette.h"
#include "ui/titlebar.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProxyStyle>
#include <QScopeGuard>
#include <QStyleOptionButton>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Compares channel by channel and ignores alpha. With the default tolerance #1a1f29 matches
// #1e1f29, whose red differs by 4, but not #1f1f29, whose red differs by 5.
bool near(const QColor &a, const QColor &b, int tolerance = 4)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

// Grabs the whole widget again on each call, so the colour is current even inside a retrying
// macro. The coordinates are those of the grabbed image, which equal widget coordinates at a
// device pixel ratio of 1.
QColor pixel(QWidget *widget, int x, int y)
{
    return widget->grab().toImage().pixelColor(x, y);
}

// The narrow tolerance of 2 means that a blend at an antialiased edge rarely counts: a match needs
// at least one pixel painted in practically the pure colour. An empty image yields false.
bool imageHas(const QImage &image, const QColor &colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (near(image.pixelColor(x, y), colour, 2))
                return true;
    return false;
}

// Per row of `area`, how many pixels have `colour`; rows without it are left out.
QList<int> rowWidths(const QImage &image, const QRect &area, const QColor &colour)
{
    // Because rows without a match are dropped, first() and last() are the topmost and lowest
    // painted rows, not the edges of the area. Callers must check the size before using them, as
    // the list is empty when the colour is absent.
    QList<int> widths;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int count = 0;
        // QRect's right() and bottom() name the last column and row inside the rectangle, hence
        // the <= in both loops. The tolerance of 24 lets slightly blended edge pixels count
        // towards a row's width.
        for (int x = area.left(); x <= area.right(); ++x)
            if (near(image.pixelColor(x, y), colour, 24))
                ++count;
        if (count > 0)
            widths.append(count);
    }
    return widths;
}

void showAndWait(QWidget *widget)
{
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget));
    // Exposure alone does not mean that queued layout and paint work has run, so the events still
    // pending are processed before a caller reads pixels or geometry.
    QCoreApplication::processEvents();
}

} // namespace

// QtTest runs the private slots in the order they are declared, with initTestCase before the rest.
// A slot whose name ends in _data is not a test itself: it fills the table from which the slot of
// the same name without the suffix is run once per row.
class ThemeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void sheetSections();
    void primaryButtonInButtonBox();
    void disabledPrimaryButton();
    void detailStatusKeepsCodeColour();
    void titleBarCloseButtonStates();
    void barsWearTheBarColour();
    void bannerShowsThroughDetailContent();
    void fieldArrowsAreTriangles();
    void checkedBoxShowsATick();
    void messageBoxButtonsFollowTheTheme();
    void detailMetaReadableOverABrightBanner();
    void textsMeetContrast_data();
    void textsMeetContrast();
    void dialogTextsMeetContrast();
    void focusIsOutlined_data();
    void focusIsOutlined();
    void fieldsDrawTheirText_data();
    void fieldsDrawTheirText();

private:
    // The full text of the style sheet, kept so that sheetSections can inspect it as text. The
    // other slots meet the sheet through the application object instead.
    QString sheet;
};

void ThemeTest::initTestCase()
{
    Config::instance()->setMaxConcurrent(0);
    QFile file(QStringLiteral(":/styles/dark.qss"));
    // A failure here makes QtTest skip the test functions, so none of them runs against an
    // unstyled application.
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    sheet = QString::fromUtf8(file.readAll());
    // Fusion is drawn by Qt itself rather than by the desktop, which keeps pixel positions and
    // default sizes comparable between platforms. The sheet is then applied on top of it.
    qApp->setStyle(QStringLiteral("Fusion"));
    qApp->setStyleSheet(sheet);
}

void ThemeTest::sheetSections()
{
    QVERIFY(sheet.startsWith(QLatin1String("/*")));
    // The header comment carries no rule.
    const int headerEnd = sheet.indexOf(QLatin1String("*/"));
    // If the comment is not closed, headerEnd is -1 and left(-1) returns the whole text, so the
    // first rule in the sheet makes this check fail too.
    QVERIFY(!sheet.left(headerEnd).contains(QLatin1Char('{')));

    // The array order is the order the sections must have in the sheet. The comparison is case
    // sensitive.
    const char *sections[] = {
        "Global", "Title bar (top game bar)", "Friends panel (right sidebar)", "Content area",
        "Game detail page", "Download page", "Download status bar", "Buttons", "Dialogs",
        "Input fields and common controls", "Settings dialog", "Add-download dialog",
    };
    // Starting at the end of the header keeps a section name mentioned in that introduction from
    // counting as the section itself.
    int previous = headerEnd;
    for (const char *section : sections) {
        // Each search begins where the previous name was found. A name that is missing, or that
        // occurs only before its predecessor, gives -1 and fails the comparison below, and the
        // failure message then carries the name.
        const int at = sheet.indexOf(QLatin1String(section), previous);
        QVERIFY2(at > previous, section);
        previous = at;
    }
}

// Two rules have to combine on one button: its object name gives the accent fill and its place in
// a button box gives the minimum width. A second button with the same name and text outside the
// box serves as the control.
void ThemeTest::primaryButtonInButtonBox()
{
    QDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    auto *box = new QDialogButtonBox(&dialog);
    // Named before it joins the box: the box polishes its buttons when it
    // lays them out, and a later name would not restyle the button.
    auto *boxed = new QPushButton(QStringLiteral("OK"));
    boxed->setObjectName(QStringLiteral("primaryButton"));
    box->addButton(boxed, QDialogButtonBox::AcceptRole);
    auto *loose = new QPushButton(QStringLiteral("OK"), &dialog);
    loose->setObjectName(QStringLiteral("primaryButton"));
    // Left alignment keeps the loose button at its own size hint. Without it the layout would
    // stretch the button across the dialog, and the width check below would measure the dialog
    // instead.
    layout->addWidget(loose, 0, Qt::AlignLeft);
    layout->addWidget(box);
    showAndWait(&dialog);

    // The accent look from #primaryButton, the width from the button-box rule.
    QVERIFY(near(pixel(boxed, boxed->width() / 2, 3), QColor(Palette::Accent)));
    // Both buttons say OK, so a difference in width comes from the box and not from the text.
    QVERIFY(boxed->width() >= 80);
    QVERIFY(loose->width() < 80);
    QVERIFY(near(pixel(loose, loose->width() / 2, 3), QColor(Palette::Accent)));
}

// Looks at the fill, the text and the complete absence of the accent, because a disabled button
// that kept an accent border or fill would still look clickable.
void ThemeTest::disabledPrimaryButton()
{
    QPushButton button(QStringLiteral("Download"));
    button.setObjectName(QStringLiteral("primaryButton"));
    button.setEnabled(false);
    button.resize(160, 40);
    showAndWait(&button);
    const QImage image = button.grab().toImage();
    QVERIFY(near(image.pixelColor(4, 4), QColor(QStringLiteral("#1a1f29"))));
    QVERIFY(imageHas(image, QColor(Palette::Disabled)));
    // The search covers the whole image, so accent left over in any part of the button, not just
    // at a sampled point, fails the test.
    QVERIFY(!imageHas(image, QColor(Palette::Accent)));
}

void ThemeTest::detailStatusKeepsCodeColour()
{
    DownloadQueue queue(*Database::instance());
    GameInfo game;
    game.id = QStringLiteral("theme");
    game.name = QStringLiteral("Theme");
    // The directory gives the game an installation path, for which the page is expected to report
    // Installed. That state is the one whose label colour is compared with Palette::Success below.
    game.filePath = TestProfile::freshDir(QStringLiteral("theme-installed"));
    GameDetailPage page(&queue);
    page.resize(900, 600);
    page.setGame(&game);
    showAndWait(&page);

    auto *status = page.findChild<QLabel *>(QStringLiteral("detailStatus"));
    QVERIFY(status);
    QCOMPARE(status->text(), QStringLiteral("Installed"));
    QCOMPARE(status->font().pixelSize(), 14);
    // When a widget is polished, a style sheet's color ends up in its palette. Reading the palette
    // after showing therefore tells which colour won, without having to pick unblended pixels out
    // of thin glyphs.
    QCOMPARE(status->palette().color(QPalette::WindowText), QColor(Palette::Success));
    // The sheet's meta and title rules apply around it.
    auto *title = page.findChild<QLabel *>(QStringLiteral("detailTitle"));
    QCOMPARE(title->font().pixelSize(), 28);
    QCOMPARE(title->palette().color(QPalette::WindowText), QColor(QStringLiteral("#ffffff")));
    auto *meta = page.findChild<QLabel *>(QStringLiteral("detailMeta"));
    QCOMPARE(meta->palette().color(QPalette::WindowText), QColor(QStringLiteral("#d0d6de")));
}

void ThemeTest::titleBarCloseButtonStates()
{
    TitleBar bar;
    bar.resize(1000, 56);
    showAndWait(&bar);
    auto *close = bar.findChild<QPushButton *>(QStringLiteral("titleBarCloseBtn"));
    QVERIFY(close);
    // The buttons are transparent: look at them through the bar.
    const auto colourOf = [&bar](QPushButton *button) {
        // The point (3, 3) lies near the button's corner, away from the glyph in its middle, and
        // is translated to bar coordinates because the image is of the bar.
        return bar.grab().toImage().pixelColor(button->mapTo(&bar, QPoint(3, 3)));
    };
    QVERIFY(near(colourOf(close), QColor(QStringLiteral("#0a0d12"))));

    QTest::mouseMove(close, QPoint(20, 18));
    // The pointer move is delivered through the event system, so the hover state may arrive later.
    // Grabbing before underMouse() is true could still show the resting colour.
    QTRY_VERIFY(close->underMouse());
    QVERIFY(near(colourOf(close), QColor(Palette::Danger)));
    // setDown shows the pressed look without emitting pressed() or clicked(), so no close request
    // goes out while the colour is measured.
    close->setDown(true);
    QVERIFY(near(colourOf(close), QColor(QStringLiteral("#c0392b"))));
    close->setDown(false);

    // The other window buttons hover in the raised surface colour.
    const QList<QPushButton *> buttons = bar.findChildren<QPushButton *>(QStringLiteral("titleBarBtn"));
    QCOMPARE(buttons.size(), 2);
    QTest::mouseMove(buttons.first(), QPoint(20, 18));
    QTRY_VERIFY(buttons.first()->underMouse());
    QVERIFY(near(colourOf(buttons.first()), QColor(QStringLiteral("#1a1f29"))));
    // Moving to another button must also take the hover colour off the close button, which is back
    // to the bar colour here.
    QVERIFY(near(colourOf(close), QColor(QStringLiteral("#0a0d12"))));
}

void ThemeTest::barsWearTheBarColour()
{
    TitleBar bar;
    bar.resize(1000, 56);
    showAndWait(&bar);
    const QImage image = bar.grab().toImage();
    const QColor barColour(QStringLiteral("#0a0d12"));
    const QColor line(QStringLiteral("#1a1f29"));
    // Left section, game row and right section alike, with the bottom line under all.
    for (const int x : {5, 150, 500, bar.width() - 200}) {
        // The sampled columns are 5, 150, 500 and 800 on a bar 1000 wide. Row 2 runs above the
        // contents, and row 55 is the last row of the 56-pixel bar, where the line is drawn.
        QVERIFY2(near(image.pixelColor(x, 2), barColour), qPrintable(QString::number(x)));
        QVERIFY2(near(image.pixelColor(x, 55), line), qPrintable(QString::number(x)));
    }

    FriendsPanel panel;
    panel.resize(260, 500);
    showAndWait(&panel);
    const QImage friends = panel.grab().toImage();
    QVERIFY(near(friends.pixelColor(100, 20), barColour));
    QVERIFY(near(friends.pixelColor(100, 47), line)); // header bottom line
    QVERIFY(near(friends.pixelColor(100, 250), barColour));
    // The left border runs the whole height, past the list and the button.
    for (const int y : {20, 60, 250, 480})
        QVERIFY2(near(friends.pixelColor(0, y), line), qPrintable(QString::number(y)));
}

void ThemeTest::bannerShowsThroughDetailContent()
{
    DownloadQueue queue(*Database::instance());
    GameInfo game;
    game.id = QStringLiteral("through");
    game.name = QStringLiteral("T");
    game.accentColor = QStringLiteral("#ff0000");
    GameDetailPage page(&queue);
    page.resize(800, 600);
    page.setGame(&game);
    showAndWait(&page);
    // Over the page's own gradient, not the page colour of the scroll area.
    const QColor top = pixel(&page, 400, 1);
    // darker(400) divides the colour's HSV value by four, so the full red of 255 becomes about 64.
    // The tolerance of 8 allows for the gradient having moved on slightly by row 1.
    QVERIFY(near(top, QColor(QStringLiteral("#ff0000")).darker(400), 8));
}

void ThemeTest::fieldArrowsAreTriangles()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *combo = new QComboBox(&window);
    combo->addItem(QStringLiteral("-- Custom URL --"));
    auto *spin = new QSpinBox(&window);
    spin->setRange(1, 64);
    // A value strictly between 1 and 64 leaves a step possible in both directions, so neither
    // arrow is in the state used at the end of the range.
    spin->setValue(16);
    layout->addWidget(combo);
    layout->addWidget(spin);
    window.resize(300, 120);
    showAndWait(&window);

    const QColor arrow(Palette::Muted);
    // The combo box arrow narrows downwards: a triangle, not a grey block.
    const QImage comboImage = combo->grab().toImage();
    const QList<int> down = rowWidths(comboImage, QRect(combo->width() - 30, 0, 30, combo->height()), arrow);
    QVERIFY2(down.size() >= 3, "no drop-down arrow");
    // A solid block would give equal widths in its first and last rows. A triangle pointing down
    // starts wide and ends narrow, so the first width has to be the larger.
    QVERIFY(down.first() > down.last());

    // The spin box shows an up arrow over a down arrow at its right end.
    const QImage spinImage = spin->grab().toImage();
    const int h = spin->height();
    // Covers the columns from 20 to 3 pixels before the right edge, which leaves the outermost two
    // columns, where the frame runs, out of the count.
    const QRect right(spin->width() - 20, 0, 18, h);
    const QList<int> up = rowWidths(spinImage, QRect(right.left(), 0, right.width(), h / 2), arrow);
    // Taking h - h / 2 as the height keeps the last row when h is odd: for h = 35 the upper half
    // covers rows 0 to 16 and the lower half rows 17 to 34.
    const QList<int> stepDown = rowWidths(spinImage, QRect(right.left(), h / 2, right.width(), h - h / 2), arrow);
    QVERIFY2(up.size() >= 2, "no up arrow");
    QVERIFY2(stepDown.size() >= 2, "no down arrow");
    QVERIFY(up.first() < up.last());
    QVERIFY(stepDown.first() > stepDown.last());
}

namespace {

// WCAG relative luminance and contrast ratio.
double luminance(const QColor &c)
{
    // Turns an sRGB channel of 0 to 255 into linear light from 0 to 1, with a straight segment for
    // very dark values and a power curve above it.
    const auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The three weights add up to 1, so black yields 0 and white yields 1.
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// Taking the larger luminance over the smaller makes the argument order irrelevant and the result
// at least 1. White on black gives 1.05 / 0.05 = 21. The added 0.05 also keeps the division
// defined for pure black.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

} // namespace

void ThemeTest::checkedBoxShowsATick()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *on = new QCheckBox(QStringLiteral("On"), &window);
    on->setChecked(true);
    auto *off = new QCheckBox(QStringLiteral("Off"), &window);
    layout->addWidget(on);
    layout->addWidget(off);
    showAndWait(&window);

    const auto indicatorPixels = [](QCheckBox *box) {
        QStyleOptionButton option;
        option.initFrom(box);
        // The style is asked where it puts the indicator, since the sheet can change its size and
        // position. The label text beside it therefore stays out of the counts.
        const QRect area = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        const QImage image = box->grab().toImage();
        int white = 0;
        int accent = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The comparison adds 1 or 0. Light pixels with little saturation count as the
                // mark, which keeps the saturated accent fill out of this tally.
                white += c.lightness() > 200 && c.saturation() < 60;
                accent += near(c, QColor(Palette::Accent), 10);
            }
        }
        return qMakePair(white, accent);
    };
    const auto checked = indicatorPixels(on);
    const auto unchecked = indicatorPixels(off);
    // A filled accent box with a white mark in it; the empty box has neither.
    QVERIFY2(checked.first >= 10, qPrintable(QString::number(checked.first)));
    QVERIFY(checked.second >= 40);
    QCOMPARE(unchecked.first, 0);
    QCOMPARE(unchecked.second, 0);
}

namespace {

// A desktop theme of the kind that puts stock icons on dialog buttons.
class IconButtonsStyle : public QProxyStyle
{
public:
    IconButtonsStyle() : QProxyStyle(QStringLiteral("Fusion")) {}
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // Just this hint is answered differently. Every other question goes on to the Fusion base,
        // so the buttons' icons are the one thing that the style adds.
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

void ThemeTest::messageBoxButtonsFollowTheTheme()
{
    qApp->setStyle(new IconButtonsStyle);
    // The checks below return from the function when they fail, so the style is put back by a
    // scope guard rather than by a last statement. Otherwise later tests would run under the icon
    // style. The message box is declared after the guard and so is destroyed before the style
    // changes back.
    const auto restore = qScopeGuard([] { qApp->setStyle(QStringLiteral("Fusion")); });
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Title"), QStringLiteral("Text"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    showAndWait(&box);
    const QList<QPushButton *> buttons = box.findChildren<QPushButton *>();
    QCOMPARE(buttons.size(), 2);
    for (QPushButton *button : buttons) {
        QVERIFY2(button->icon().isNull(), qPrintable(button->text()));
        // The raised surface colour inside the border, not the platform's grey.
        QVERIFY2(near(pixel(button, button->width() / 2, 3), QColor(QStringLiteral("#1a1f29")), 8),
                 qPrintable(button->text()));
        QCOMPARE(button->palette().color(QPalette::ButtonText), QColor(QStringLiteral("#e0e0e0")));
    }
}

void ThemeTest::detailMetaReadableOverABrightBanner()
{
    QWidget banner;
    banner.setObjectName(QStringLiteral("brightBanner"));
    banner.setAttribute(Qt::WA_StyledBackground, true);
    // The id selector confines the white background to the banner. The label inside keeps whatever
    // background the application's sheet gives it, which is the thing under test.
    banner.setStyleSheet(QStringLiteral("#brightBanner { background-color: #ffffff; }"));
    auto *layout = new QVBoxLayout(&banner);
    auto *meta = new QLabel(QStringLiteral("Version 1.0"), &banner);
    meta->setObjectName(QStringLiteral("detailMeta"));
    layout->addWidget(meta, 0, Qt::AlignLeft);
    banner.resize(300, 80);
    showAndWait(&banner);

    // What the eye sees beside the glyphs: the label's padding over the banner.
    const QImage image = banner.grab().toImage();
    // The sample comes from the banner's image and not from the label's own, because a translucent
    // label background shows its final colour only once it is blended over the white behind it.
    const QColor backdrop = image.pixelColor(meta->mapTo(&banner, QPoint(2, meta->height() / 2)));
    const QColor text = meta->palette().color(QPalette::WindowText);
    QVERIFY2(contrast(text, backdrop) >= 4.5,
             qPrintable(QStringLiteral("%1 on %2").arg(text.name(), backdrop.name())));
}

// Each text against what is painted behind it, in the theme: 4.5:1 or more
// (large text 3:1). `surface` names the widget that paints the background,
// `text` the label on it; `hovered` puts the pointer over the surface.
void ThemeTest::textsMeetContrast_data()
{
    QTest::addColumn<QString>("surface");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hovered");
    // The threshold is a column because large text may pass with less. All the rows below ask for
    // 4.5.
    QTest::addColumn<double>("needed");
    QTest::newRow("row status") << "downloadItem" << "downloadItemStatus" << false << 4.5;
    QTest::newRow("row status, hovered") << "downloadItem" << "downloadItemStatus" << true << 4.5;
    QTest::newRow("row name, hovered") << "downloadItem" << "downloadItemName" << true << 4.5;
    QTest::newRow("row speed, hovered") << "downloadItem" << "downloadItemSpeed" << true << 4.5;
    QTest::newRow("empty downloads text") << "downloadList" << "downloadEmptyText" << false << 4.5;
    QTest::newRow("player label") << "titleBar" << "titleBarUser" << false << 4.5;
    QTest::newRow("news date") << "newsCard" << "newsCardDate" << false << 4.5;
    QTest::newRow("news summary") << "newsCard" << "newsCardSummary" << false << 4.5;
}

// Builds a plain QWidget and a plain QLabel that carry the object names from the row. The colours
// then come from the sheet's name rules, without the pages that normally contain these widgets.
void ThemeTest::textsMeetContrast()
{
    QFETCH(QString, surface);
    QFETCH(QString, text);
    QFETCH(bool, hovered);
    QFETCH(double, needed);

    QWidget window;
    window.setObjectName(QStringLiteral("dialogBackdrop"));
    auto *outer = new QVBoxLayout(&window);
    auto *card = new QWidget(&window);
    card->setObjectName(surface);
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setAttribute(Qt::WA_Hover, true);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 12, 16, 12);
    auto *label = new QLabel(QStringLiteral("Paused - 12.0 MiB"), card);
    label->setObjectName(text);
    layout->addWidget(label, 0, Qt::AlignLeft);
    outer->addWidget(card);
    window.resize(320, 100);
    // Hover rules look at this attribute, so setting it gives the hovered look without moving a
    // real pointer. It is set before the window is shown so that the first paint already uses it.
    card->setAttribute(Qt::WA_UnderMouse, hovered);
    showAndWait(&window);

    const QImage image = window.grab().toImage();
    // Four pixels from the card's left edge lies inside its 16-pixel margin, so the sample hits
    // the background and not a glyph.
    const QColor backdrop = image.pixelColor(card->mapTo(&window, QPoint(4, card->height() / 2)));
    const QColor shown = label->palette().color(QPalette::WindowText);
    QVERIFY2(contrast(shown, backdrop) >= needed,
             qPrintable(QStringLiteral("%1 on %2: %3").arg(shown.name(), backdrop.name()).arg(contrast(shown, backdrop))));
}

// The dialogs' quieter texts, in the dialogs themselves: the install
// dialog's notes under its field and a message's text.
void ThemeTest::dialogTextsMeetContrast()
{
    InstallPathDialog install(nullptr);
    MessageDialog message(MessageDialog::Kind::Warning, QStringLiteral("Title"), QStringLiteral("Some text"),
                          QDialogButtonBox::Ok);
    const QList<QPair<QDialog *, QStringList>> dialogs{
        {&install, {"installHint", "installFreeSpace", "installRequiredSpace"}},
        {&message, {"messageText"}},
    };
    for (const auto &[dialog, names] : dialogs) {
        showAndWait(dialog);
        const QImage image = dialog->grab().toImage();
        for (const QString &name : names) {
            auto *label = dialog->findChild<QLabel *>(name);
            QVERIFY2(label, qPrintable(name));
            // Six pixels to the left of the label's corner is dialog surface beside the text, so
            // neither the label's glyphs nor its own box is sampled.
            const QColor backdrop = image.pixelColor(label->mapTo(dialog, QPoint(0, 0)) - QPoint(6, 0));
            const QColor shown = label->palette().color(QPalette::WindowText);
            QVERIFY2(contrast(shown, backdrop) >= 4.5,
                     qPrintable(QStringLiteral("%1: %2 on %3").arg(name, shown.name(), backdrop.name())));
        }
        // Hidden before the next one is shown, so that the two dialogs are not on screen together.
        dialog->hide();
    }
}

// The control that has the keys wears a 2-pixel outline in the accent (white
// on the accent-filled primary button); without focus it has none.
void ThemeTest::focusIsOutlined_data()
{
    QTest::addColumn<QString>("kind");
    // An empty object name leaves the control to the rules for its widget type, while a filled one
    // brings in the rule for that name as well.
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("outline");
    QTest::newRow("button") << "button" << "" << "#00aeff";
    QTest::newRow("row icon button") << "button" << "bnIconButton" << "#00aeff";
    QTest::newRow("primary button") << "button" << "primaryButton" << "#ffffff";
    QTest::newRow("field") << "field" << "" << "#00aeff";
    QTest::newRow("check box") << "check" << "" << "#00aeff";
}

void ThemeTest::focusIsOutlined()
{
    QFETCH(QString, kind);
    QFETCH(QString, objectName);
    QFETCH(QString, outline);
    QWidget window;
    // Set on the window, this rule also reaches the children and outranks the application's sheet,
    // so the controls share one known dark background against which the outline is measured.
    window.setStyleSheet(QStringLiteral("QWidget { background-color: #0e1217; }"));
    auto *layout = new QVBoxLayout(&window);
    auto *other = new QLineEdit(&window);
    QWidget *control = nullptr;
    if (kind == QLatin1String("button"))
        control = new QPushButton(QStringLiteral("Retry"), &window);
    else if (kind == QLatin1String("field"))
        control = new QLineEdit(QStringLiteral("text"), &window);
    else
        control = new QCheckBox(QStringLiteral("Also delete"), &window);
    control->setObjectName(objectName);
    control->setMinimumSize(120, 36);
    layout->addWidget(other);
    layout->addWidget(control, 0, Qt::AlignLeft);
    window.resize(300, 120);
    showAndWait(&window);
    window.activateWindow();
    // Keyboard focus is given to widgets of the active window, so the focus checks below depend on
    // the activation having arrived.
    QVERIFY(QTest::qWaitForWindowActive(&window));

    const auto edge = [control](int inset) {
        // Reads the middle of the top edge. Insets 0 and 1 are the two rows that a 2-pixel outline
        // has to fill.
        return control->grab().toImage().pixelColor(control->width() / 2, inset);
    };
    // Focus is parked on another field first, so that the control is measured without it before it
    // is measured with it.
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());
    // One row in the outline colour is tolerated here, as an ordinary 1-pixel border could be.
    // Both rows together would be an outline.
    QVERIFY2(!near(edge(0), QColor(outline), 24) || !near(edge(1), QColor(outline), 24),
             "an outline without focus");
    control->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(control->hasFocus());
    // The lambda grabs the control anew on each attempt, so the retry sees the repaint that
    // follows the change of focus.
    QTRY_VERIFY2(near(edge(0), QColor(outline), 24), qPrintable(edge(0).name()));
    QVERIFY2(near(edge(1), QColor(outline), 24), qPrintable(edge(1).name()));
}

void ThemeTest::fieldsDrawTheirText_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("line edit") << "line";
    QTest::newRow("spin box") << "spin";
}

// A field's text is found as pixels of the text colour inside its frame, at
// the height the dialogs give their fields. Where the fonts the sheet asks
// for are missing, a fallback font with outsized glyph boxes pushes the text
// above the frame and the field shows nothing but its background.
void ThemeTest::fieldsDrawTheirText()
{
    QFETCH(QString, kind);
    QWidget window;
    QWidget *field = nullptr;
    if (kind == QLatin1String("line")) {
        field = new QLineEdit(QStringLiteral("C:/Games/Orvane/Library"), &window);
    } else {
        auto *spin = new QSpinBox(&window);
        spin->setRange(1, 64);
        spin->setValue(48);
        field = spin;
    }
    // Placed by hand, with no layout that could make the field higher, so the text has to fit into
    // 34 pixels.
    field->setGeometry(10, 10, 260, 34);
    window.resize(280, 54);
    showAndWait(&window);

    const QImage image = field->grab().toImage();
    // Removes two pixels on each side, so a light frame cannot be mistaken for text.
    const QRect inside = image.rect().adjusted(2, 2, -2, -2);
    int lit = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // All three channels must be bright. A saturated colour such as #00aeff has a red of 0
            // and is not counted, and neither is the dark background.
            if (qMin(c.red(), qMin(c.green(), c.blue())) > 150)
                ++lit;
        }
    QVERIFY2(lit >= 10, qPrintable(QStringLiteral("%1 text-coloured pixels; font %2")
                                       .arg(lit)
                                       .arg(QFontInfo(field->font()).family())));
}

// The widgets need a full QApplication. The moc output is included below because the Q_OBJECT
// class is defined in this source file and not in a header.
ORVANE_TEST_MAIN_WITH(QApplication, ThemeTest)
#include "tst_theme.moc"
