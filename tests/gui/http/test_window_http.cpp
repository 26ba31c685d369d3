// The window's Flash button on an HTTP-mode model: the real TForm1, connected to a simulated
// box that ends in HTTP mode, uploads the chosen image over the serial line or, when the box
// answered on the network, over TCP.
#include "app/main.h"
#include "http/TcpClient.h"
#include "tests/support/NetworkedBox.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TestFiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

using namespace kelvaup::core;
using namespace kelvaup::app;

// GoogleTest finds this overload by argument-dependent lookup, so it stands in the global
// namespace, where QString lives; inside the unnamed namespace below, failed comparisons would not
// print the text this way.
void PrintTo(const QString &text, std::ostream *os) {
  *os << '"' << text.toStdString() << '"';
}

namespace {

// Chooses the image in the open dialog and notes the texts of the message boxes.
class ImageDialogs : public Dialogs {
public:
  explicit ImageDialogs(QString image) : image(std::move(image)) {}
  void message(const QString &text, MessageKind) override { texts << text; }
  bool askYesNo(const QString &, MessageKind) override { return false; }
  // Answers at once with the path given at construction, so the click on Flash needs no user.
  std::optional<QString> chooseOpenFile(const QString &, const QString &) override { return image; }
  std::optional<QString> chooseSaveFile(const QString &, const QString &) override { return {}; }
  QString image;
  QStringList texts;
};

// GoogleTest makes a new fixture for each test, so each has its own temporary folder and image
// file.
class WindowHttp : public ::testing::Test {
protected:
  void SetUp() override {
    image = QByteArray(30000, '\0');
    // i * 3 alone repeats every 256 bytes; adding i >> 10 shifts the pattern by one per KiB, so a
    // block flashed to the wrong place shows up. Byte 0 is 0, while byte 1024 is 3072 + 1, which
    // is 1 after the cast.
    for (int i = 0; i < image.size(); ++i)
      image[i] = static_cast<char>(i * 3 + (i >> 10));
    path = dir.filePath(QStringLiteral("http.img"));
    ASSERT_TRUE(WriteWholeFile(path, image));
  }

  // A window on the simulator's line, connected until the box is in HTTP mode.
  std::unique_ptr<TForm1> Connected(SimProcess &sim, const QString &pcAddress,
                                    const QString &boxAddress, bool useNetwork) {
    FormServices services;
    auto scripted = std::make_unique<ImageDialogs>(path);
    // The window takes ownership with the services, so this pointer is kept for the tests to read
    // the texts and is valid only while the window lives.
    dialogs = scripted.get();
    services.dialogs = std::move(scripted);
    const QString line = sim.linkPath();
    // Captured by value, as the window keeps the function after this one has returned.
    services.listSerialPorts = [line] { return std::optional<QStringList>(QStringList{line}); };
    services.listLocalAddresses = [pcAddress] { return QStringList{pcAddress}; };
    auto w = std::make_unique<TForm1>(std::move(services));
    w->ComComboBox1->setCurrentIndex(0);
    w->CB_UseNet->setChecked(useNetwork);
    w->PcIP->setText(pcAddress);
    w->BoxIP->setText(boxAddress);
    w->Bt_StartStop->click();
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void; after a timeout
    // the window is still returned and the test goes on.
    EXPECT_TRUE(PumpUntil([&] { return w->Bt_Flash->isEnabled(); }))
        << w->Lb_Status->text().toStdString();
    return w;
  }

  QTemporaryDir dir;
  QByteArray image;
  QString path;
  ImageDialogs *dialogs = nullptr;
};

TEST_F(WindowHttp, FlashUploadsOverTheSerialLine) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--model", "KV55", "--banner-every", "0.2"})) << sim.error();
  const auto w = Connected(sim, QStringLiteral("10.0.0.5"), QStringLiteral("10.0.0.15"), false);
  ASSERT_EQ(w->Lb_Status->text(), QStringLiteral("Box is in serial HTTP mode"));

  w->Bt_Flash->click();

  // Nothing pumps events between the click and these checks, so the whole upload has to run inside
  // click().
  EXPECT_EQ(dialogs->texts, QStringList{QStringLiteral("Box was flashed successfully")});
  EXPECT_EQ(w->Lb_Status->text(), QStringLiteral("OK, flash-copy succeeded"));
  EXPECT_TRUE(w->Bt_Flash->isEnabled());
  EXPECT_EQ(sim.flash(), image);
  w->Bt_StartStop->click();
}

TEST_F(WindowHttp, AFailedFlashShowsItsWholeTextInTheToolTipAndTheLog) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--model", "KV55", "--banner-every", "0.2", "--http-error-line"}))
      << sim.error();
  const auto w = Connected(sim, QStringLiteral("10.0.0.5"), QStringLiteral("10.0.0.15"), false);

  w->Bt_Flash->click();

  const QString failure = w->Lb_Status->text();
  // Only the start is compared, as the address after 0x is left open.
  EXPECT_TRUE(failure.startsWith(QStringLiteral("Flashing failed (!!! flash write error at 0x")))
      << failure.toStdString();
  EXPECT_EQ(w->Lb_Status->toolTip(), failure);
  EXPECT_TRUE(w->Memo->toPlainText().contains(QStringLiteral("Flash: failed (") + failure));
  EXPECT_TRUE(w->StatusPanels[2]->text().isEmpty());
  w->Bt_StartStop->click();
}

TEST_F(WindowHttp, FlashUploadsOverTcpToABoxOnTheNetwork) {
  if (!BoxNetwork::Possible())
    GTEST_SKIP() << "needs root and the ip tool to put the simulated box in a network namespace";
  // Declared before the simulator and the window, so it is destroyed after both.
  BoxNetwork net;
  SimProcess sim;
  std::string why;
  ASSERT_TRUE(StartNetworkedBox(net, sim, {"--model", "KV43", "--banner-every", "0.2"}, why))
      << why;
  const auto w = Connected(sim, BoxNetwork::pcAddress(), BoxNetwork::boxAddress(), true);
  ASSERT_EQ(w->Lb_Status->text(), QStringLiteral("Box is in networked HTTP mode"));

  w->Bt_Flash->click();

  EXPECT_EQ(dialogs->texts, QStringList{QStringLiteral("Box was flashed successfully")});
  EXPECT_EQ(sim.flash(), image);
  // The flash contents alone would not tell the two transports apart, so the simulator is asked
  // which one carried the last upload.
  EXPECT_EQ(sim.state()["http"].toObject()["last"].toObject()["transport"].toString(),
            QStringLiteral("tcp"));
  w->Bt_StartStop->click();
  // Checked without pumping, so the connection must already be closed when click() returns.
  EXPECT_FALSE(w->TCP1->Active()) << "Disconnect closes the TCP connection";
}

} // namespace
