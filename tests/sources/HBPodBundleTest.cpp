// The loader's resource bundle: its windows, the cloud container and its panes take their images
// from it, and are built the default way (their layout alone) when it is missing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>

#include "sources/HBController.h"
#include "sources/HBMainWC.h"
#include "sources/Helpers/HBPodBundle.h"
#include "sources/PublicHelpers/HBButton.h"
#include "sources/SourceProvider/ViewControllers/ViewControllers/HBCloudListVC.h"
#include "sources/SourceProvider/ViewControllers/ViewControllers/HBCloudLoadingVC.h"
#include "sources/SourceProvider/ViewControllers/ViewControllers/HBCloudVC.h"

namespace {

// Points the look-up at another folder for one test and back afterwards.
class PodBundleRoot {
public:
    explicit PodBundleRoot(const QString &root) : m_previous(HBPodBundle::sharedInstance().resourcesRoot())
    {
        HBPodBundle::sharedInstance().setResourcesRoot(root);
    }
    ~PodBundleRoot() { HBPodBundle::sharedInstance().setResourcesRoot(m_previous); }
    PodBundleRoot(const PodBundleRoot &) = delete;
    PodBundleRoot &operator=(const PodBundleRoot &) = delete;

private:
    QString m_previous;
};

TEST(HBPodBundle, WindowsTakeTheirImagesFromTheBundleAndAreBuiltWithoutIt)
{
    // A bundle of its own elsewhere, holding one image the library's bundle does not look like.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir(elsewhere.path()).mkdir(QStringLiteral("bundleWithNibs")));
    QImage green(5, 5, QImage::Format_ARGB32);
    green.fill(Qt::green);
    ASSERT_TRUE(green.save(elsewhere.filePath(QStringLiteral("bundleWithNibs/iconFS.png"))));
    QTemporaryDir without;

    struct Case {
        const char *what;
        QString root;
        QString bundle; // empty: no bundle is found
        bool allImages; // the bundle holds every image of the windows
    };
    const Case cases[] = {
        {"the library's own bundle", QStringLiteral(":"), QStringLiteral(":/bundleWithNibs"), true},
        {"a bundle elsewhere", elsewhere.path(), elsewhere.filePath(QStringLiteral("bundleWithNibs")), false},
        {"no bundle", without.path(), QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PodBundleRoot root(c.root);
        const std::optional<HBResourceBundle> bundle = HBPodBundle::sharedInstance().bundleForResources();
        ASSERT_EQ(bundle.has_value(), !c.bundle.isEmpty());
        if (bundle) {
            EXPECT_EQ(bundle->bundlePath(), c.bundle);
        }
        // What the bundle holds under that name; nothing without a bundle.
        const auto expected = [&](const char *name) {
            const QImage image = c.bundle.isEmpty() ? QImage() : QImage(c.bundle + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
            if (c.allImages) {
                EXPECT_FALSE(image.isNull()) << name;
            }
            return image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        const auto shown = [](const QPixmap &pixmap) {
            return pixmap.isNull() ? QImage() : pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };

        // The main window: its layout is there either way.
        HBController::sharedInstance().initializeWC(kLoadTypeUpload);
        QPointer<HBMainWC> wc = HBController::sharedInstance().mainWC();
        ASSERT_TRUE(wc);
        EXPECT_EQ(wc->titleLabel()->text(), QStringLiteral("Choose where to save a project:"));
        EXPECT_EQ(wc->buttonFS()->text(), QStringLiteral("File System"));
        EXPECT_EQ(wc->state(), 0u);
        EXPECT_EQ(wc->window()->size(), QSize(551, 178));
        EXPECT_EQ(shown(wc->buttonClose()->image()), expected("btn_off"));
        EXPECT_EQ(shown(wc->buttonJira()->image()), expected("mainButtonBG"));
        EXPECT_EQ(shown(wc->window()->findChild<QLabel *>(QStringLiteral("imageFS"))->pixmap()), expected("iconFS"));

        // The cloud container and its panes.
        HBCloudVC container;
        container.viewDidLoad();
        EXPECT_EQ(container.currentUIstate(), 0u);
        EXPECT_EQ(shown(container.listVC()->buttonCreateFolder()->image()), expected("btn Add folder"));
        EXPECT_EQ(shown(container.listVC()->errorImage()->pixmap()), expected("IconErrorFetch"));
        EXPECT_EQ(shown(container.listVC()->buttonCancel()->image()), expected("btn_off"));
        delete wc.data();
    }
}

} // namespace
