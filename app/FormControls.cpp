// The window's controls with their design texts, geometry and initial states. Everything is
// placed absolutely in a 512 x 479 client area below the menu bar; FitControls moves what the
// current language's texts need.
#include "app/main.h"

#include "app/ElidedLabel.h"
#include "app/LineField.h"
#include "app/PortBox.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

namespace kelvaup::app {

namespace {

constexpr int kClientWidth = 512;
constexpr int kClientHeight = 479;
// Space between a caption and its control, and between a text and a frame line.
constexpr int kGap = 4;
// The inner right edge of the left-hand frames, where the wide controls end.
constexpr int kFrameInnerRight = 377;

template <typename W>
W *Place(QWidget *parent, const char *name, int left, int top, int width, int height) {
  auto *w = new W(parent);
  w->setObjectName(QLatin1String(name));
  w->setGeometry(left, top, width, height);
  return w;
}

QLabel *PlaceLabel(QWidget *parent, const char *name, const QRect &r, const char *text) {
  auto *label = Place<QLabel>(parent, name, r.left(), r.top(), r.width(), r.height());
  label->setText(QLatin1String(text));
  return label;
}

QGroupBox *PlaceGroup(QWidget *parent, const char *name, const QRect &r, const char *title) {
  auto *group = Place<QGroupBox>(parent, name, r.left(), r.top(), r.width(), r.height());
  group->setTitle(QLatin1String(title));
  return group;
}

QPushButton *PlaceButton(QWidget *parent, const char *name, int top, const char *text, bool enabled,
                         bool visible) {
  // 93 pixels wide, centred in the frame: the design's 89 cut "Flash 2nd Stage".
  auto *button = Place<QPushButton>(parent, name, 6, top, 93, 25);
  button->setText(QLatin1String(text));
  button->setEnabled(enabled);
  button->setVisible(visible);
  return button;
}

QAction *AddItem(QMenu *menu, const char *name, const char *text) {
  QAction *item = menu->addAction(QLatin1String(text));
  item->setObjectName(QLatin1String(name));
  return item;
}

QMenu *AddMenu(QWidget *owner, const char *name, const char *text) {
  auto *menu = new QMenu(QLatin1String(text), owner);
  menu->setObjectName(QLatin1String(name));
  return menu;
}

} // namespace

void TForm1::CreateControls() {
  auto *client = new QWidget(this);
  client->setObjectName(QStringLiteral("ClientArea"));
  client->setFixedSize(kClientWidth, kClientHeight);
  setCentralWidget(client);

  GB_Serial = PlaceGroup(client, "GB_Serial", {8, 8, 385, 49}, " Serial ");
  Label3 = PlaceLabel(GB_Serial, "Label3", {8, 19, 25, 13}, " Port:");
  // Wide enough for a device path such as /dev/serial/by-id/... (the design's 97 pixels show
  // "/tmp/x/kvb").
  ComComboBox1 = Place<PortBox>(GB_Serial, "ComComboBox1", 104, 16, kFrameInnerRight - 104, 21);
  ComComboBox1->beforePopup = [this] { RefreshPorts(); };

  GB_Network = PlaceGroup(client, "GB_Network", {8, 64, 385, 81}, "");
  // The check box sits on the frame's top edge but belongs to the window, so disabling the
  // network group never disables the box that switches it.
  CB_UseNet = Place<QCheckBox>(client, "CB_UseNet", 16, 64, 89, 17);
  CB_UseNet->setText(QStringLiteral("Use Network"));
  CB_UseNet->setAutoFillBackground(true);
  Label1 = PlaceLabel(GB_Network, "Label1", {8, 24, 65, 13}, "Local IP (PC):");
  PcIP = Place<LineField>(GB_Network, "PcIP", 96, 20, 89, 21);
  Label2 = PlaceLabel(GB_Network, "Label2", {8, 48, 80, 13}, "Remote IP (Box):");
  BoxIP = Place<LineField>(GB_Network, "BoxIP", 96, 44, 89, 21);
  Label6 = PlaceLabel(GB_Network, "Label6", {213, 23, 52, 13}, "select one:");
  Label6->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  CBox_IPs = Place<QComboBox>(GB_Network, "CBox_IPs", 272, 20, 105, 21);
  CBox_IPs->setEditable(true);
  CBox_IPs->setLineEdit(new LineField(CBox_IPs));
  CBox_IPs->setInsertPolicy(QComboBox::NoInsert);

  GroupBox3 = PlaceGroup(client, "GroupBox3", {8, 152, 385, 65}, " Progress ");
  Label4 = PlaceLabel(GroupBox3, "Label4", {16, 16, 20, 13}, "Job:");
  PB_Progress = Place<QProgressBar>(GroupBox3, "PB_Progress", 56, 17, 321, 16);
  PB_Progress->setTextVisible(false);
  PB_Progress->setValue(0);
  Label5 = PlaceLabel(GroupBox3, "Label5", {16, 40, 33, 13}, "Status:");
  Lb_Status = Place<ElidedLabel>(GroupBox3, "Lb_Status", 56, 40, 321, 17);
  Lb_Status->setAlignment(Qt::AlignCenter);

  GroupBox4 = PlaceGroup(client, "GroupBox4", {8, 224, 385, 233}, " Log: ");
  Memo = Place<QPlainTextEdit>(GroupBox4, "Memo", 0, 16, 385, 217);
  Memo->setReadOnly(true);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  GroupBox2 = PlaceGroup(client, "GroupBox2", {400, 8, 105, 449}, "Command");
  Bt_StartStop = PlaceButton(GroupBox2, "Bt_StartStop", 24, "Connect", true, true);
  Bt_Ping = PlaceButton(GroupBox2, "Bt_Ping", 88, "Ping", false, false);
  Bt_FlashErase = PlaceButton(GroupBox2, "Bt_FlashErase", 152, "Flash Erase", false, false);
  Bt_Flash = PlaceButton(GroupBox2, "Bt_Flash", 192, "Flash", false, true);
  Bt_Flash2ndStage =
      PlaceButton(GroupBox2, "Bt_Flash2ndStage", 232, "Flash 2nd Stage", false, false);
  Bt_Backup = PlaceButton(GroupBox2, "Bt_Backup", 264, "Backup", false, false);
  Bt_FlashBMon = PlaceButton(GroupBox2, "Bt_FlashBMon", 360, "Flash incl. BMon", true, false);
  Bt_Exit = PlaceButton(GroupBox2, "Bt_Exit", 408, "Exit", true, true);

  StatusBar1 = Place<QStatusBar>(client, "StatusBar1", 0, 460, kClientWidth, 19);
  StatusBar1->setSizeGripEnabled(false);
  // The box type, an unused panel, and the upload's speed and time left, which takes the rest
  // of the bar (the design's 100 pixels show "uploading (11 kb/s").
  const std::array<int, 3> panelWidths{120, 0, 100};
  for (size_t i = 0; i < StatusPanels.size(); ++i) {
    StatusPanels[i] = new ElidedLabel(StatusBar1);
    StatusPanels[i]->setObjectName(QStringLiteral("Panel%1").arg(i));
    StatusPanels[i]->setMinimumWidth(panelWidths[i]);
    if (i + 1 < StatusPanels.size())
      StatusPanels[i]->setMaximumWidth(panelWidths[i]);
    StatusBar1->addWidget(StatusPanels[i], i + 1 < StatusPanels.size() ? 0 : 1);
  }
  PowerOnTicker = new QTimer(this);
  PowerOnTicker->setObjectName(QStringLiteral("PowerOnTicker"));
  PowerOnTicker->setInterval(1000); // the time waited is shown in seconds

  CreateMenu();

  // The design's 8-point text, in the toolkit's own family, so texts fit the design's sizes.
  QFont designFont = font();
  designFont.setPointSize(8);
  setFont(designFont);
  // Group frames with the title set into the top line, as the design's coordinates assume:
  // children placed 16 pixels down sit inside the frame, not under a title bar.
  client->setStyleSheet(QStringLiteral(
      "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
      "QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0px; background-color: "
      "palette(window); }"));

  // A fixed border with only the close box.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  move(446, 259);
}

namespace {

int RightOf(const QWidget *w) {
  return w->x() + w->width();
}

// A control that follows captions starts at its design place or after the longest caption.
int LeftAfter(std::initializer_list<const QWidget *> captions, int designLeft) {
  int left = designLeft;
  for (const QWidget *caption : captions)
    left = std::max(left, RightOf(caption) + kGap);
  return left;
}

// Moves the control's left edge, keeping its right edge.
void StartAt(QWidget *control, int left) {
  control->setGeometry(left, control->y(), RightOf(control) - left, control->height());
}

} // namespace

void TForm1::FitControls() {
  // Labels take the size of their text (as their design sizes were measured).
  for (QLabel *label : {Label1, Label2, Label3, Label4, Label5, Label6}) {
    const QSize fit = label->sizeHint();
    label->setGeometry(label->x(), label->y(), fit.width(), fit.height());
  }
  // The check box on the network frame's edge: its text and a gap before the frame line.
  CB_UseNet->resize(CB_UseNet->sizeHint().width() + kGap, CB_UseNet->height());

  // Controls after their captions: at the design's place, or after a longer caption.
  StartAt(ComComboBox1, LeftAfter({Label3}, 104));
  const int progressLeft = LeftAfter({Label4, Label5}, 56);
  StartAt(PB_Progress, progressLeft);
  StartAt(Lb_Status, progressLeft);
  // The address list keeps its design place and width, "select one:" stays right-aligned 7
  // pixels before it; the edits start after their captions and end before "select one:", 89
  // pixels wide at most.
  Label6->move(CBox_IPs->x() - 7 - Label6->width(), Label6->y());
  const int editLeft = LeftAfter({Label1, Label2}, 96);
  const int editWidth = std::min(89, Label6->x() - kGap - editLeft);
  PcIP->setGeometry(editLeft, PcIP->y(), editWidth, PcIP->height());
  BoxIP->setGeometry(editLeft, BoxIP->y(), editWidth, BoxIP->height());
}

void TForm1::CreateMenu() {
  Datei1 = AddMenu(this, "Datei1", "&File");
  Exit1 = AddItem(Datei1, "Exit1", "E&xit");

  Language1 = AddMenu(this, "Language1", "&Language");
  English1 = AddItem(Language1, "English1", "&English");
  German1 = AddItem(Language1, "German1", "&German");
  Norwegian1 = AddItem(Language1, "Norwegian1", "&Norwegian");
  Turkish1 = AddItem(Language1, "Turkish1", "&Turkish");
  Spanish1 = AddItem(Language1, "Spanish1", "&Spanish");
  Portugese1 = AddItem(Language1, "Portugese1", "&Portugese");
  for (QAction *item : {English1, German1, Norwegian1, Turkish1, Spanish1, Portugese1})
    item->setCheckable(true);
  English1->setChecked(true);
  Turkish1->setVisible(false);
  Spanish1->setVisible(false);
  Spanish1->setEnabled(false);

  Extras1 = AddMenu(this, "Extras1", "E&xtras");
  KV43 = AddMenu(Extras1, "KV43", "");
  Extras1->addMenu(KV43);
  KVRecoverbadsectors = AddItem(KV43, "KVRecoverbadsectors", "recover bad sectors");
  LogDetail1 = AddMenu(Extras1, "LogDetail1", "Log &detail");
  Extras1->addMenu(LogDetail1);
  LogDetailItems = new QActionGroup(this);
  for (int level = 0; level <= 4; ++level) {
    QAction *item = LogDetail1->addAction(QString::number(level));
    item->setCheckable(true);
    item->setData(level);
    LogDetailItems->addAction(item);
  }
  Station1 = AddItem(Extras1, "Station1", "&Station...");
  Extras1->addSeparator();
  OnlyChanged1 = AddItem(Extras1, "OnlyChanged1", "Send only the sectors that differ");
  OnlyChanged1->setCheckable(true);
  Compare1 = AddItem(Extras1, "Compare1", "Compare with image...");

  for (QMenu *menu : {Datei1, Language1, Extras1})
    menuBar()->addMenu(menu);
}

} // namespace kelvaup::app
