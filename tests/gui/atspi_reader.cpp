// A screen reader's view of the desktop, for the accessibility tests: reads
// the accessibility tree over AT-SPI (the accessibility bus that the
// session bus's org.a11y.Bus names), as assistive technology does.
//   zumelo_atspi_reader tree
//     one line per object of every application: depth, role, name,
//     description and the names of what labels it, tab-separated,
//     children after their parent
//   zumelo_atspi_reader watch
//     registers for name changes, prints "ready", then one line "name\t…"
//     per change as it comes; ends after a minute
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QTimer>
#include <cstdio>

namespace {

// An object's reference: its bus name and path.
struct Reference {
  QString service;
  QDBusObjectPath path;
};
using References = QList<Reference>;

const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");

}  // namespace

Q_DECLARE_METATYPE(Reference)

QDBusArgument& operator<<(QDBusArgument& argument, const Reference& r) {
  argument.beginStructure();
  argument << r.service << r.path;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Reference& r) {
  argument.beginStructure();
  argument >> r.service >> r.path;
  argument.endStructure();
  return argument;
}

namespace {

void printLine(const QString& line) {
  std::fputs((line + "\n").toUtf8().constData(), stdout);
  std::fflush(stdout);
}

QString textOf(const QString& text) { return QString(text).replace('\n', ' ').replace('\t', ' '); }

QVariant propertyOf(QDBusConnection& bus, const Reference& r, const QString& name) {
  QDBusMessage call = QDBusMessage::createMethodCall(r.service, r.path.path(), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("Get"));
  call << kAccessible << name;
  const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return reply.arguments().first().value<QDBusVariant>().variant();
}

template <typename T>
T callOn(QDBusConnection& bus, const Reference& r, const QString& method) {
  const QDBusMessage call = QDBusMessage::createMethodCall(r.service, r.path.path(), kAccessible, method);
  const QDBusReply<T> reply = bus.call(call, QDBus::Block, 5000);
  return reply.isValid() ? reply.value() : T();
}

// The names of what labels `r` (the targets of its labelled-by relations,
// as a reader finds a field's label), joined by "|".
QString labelsOf(QDBusConnection& bus, const Reference& r) {
  constexpr uint kLabelledBy = 2;  // AT-SPI's RELATION_LABELLED_BY
  const QDBusMessage call =
      QDBusMessage::createMethodCall(r.service, r.path.path(), kAccessible, QStringLiteral("GetRelationSet"));
  const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  const QDBusArgument set = reply.arguments().first().value<QDBusArgument>();
  QStringList labels;
  set.beginArray();
  while (!set.atEnd()) {
    uint type = 0;
    References targets;
    set.beginStructure();
    set >> type >> targets;
    set.endStructure();
    if (type != kLabelledBy) continue;
    for (const Reference& t : targets) labels << textOf(propertyOf(bus, t, QStringLiteral("Name")).toString());
  }
  set.endArray();
  return labels.join('|');
}

void printTree(QDBusConnection& bus, const Reference& r, int depth) {
  if (depth > 40) return;
  const QString role = callOn<QString>(bus, r, QStringLiteral("GetRoleName"));
  printLine(QString::number(depth) + "\t" + role + "\t" + textOf(propertyOf(bus, r, QStringLiteral("Name")).toString()) +
            "\t" + textOf(propertyOf(bus, r, QStringLiteral("Description")).toString()) + "\t" + labelsOf(bus, r));
  // Tables list their cells as children: their headers and the table's
  // own name are what a reader announces, so the cells are left out.
  if (role == QStringLiteral("table")) return;
  for (const Reference& child : callOn<References>(bus, r, QStringLiteral("GetChildren"))) {
    printTree(bus, child, depth + 1);
  }
}

// Prints each name change: the new name as the event carries it, or, where
// it carries none, as the object now says it (as a reader asks for it).
class NameWatcher : public QObject {
  Q_OBJECT
 public:
  explicit NameWatcher(QDBusConnection bus) : m_bus(std::move(bus)) {}
 public slots:
  void changed(const QDBusMessage& m) {
    const QList<QVariant> a = m.arguments();
    if (a.size() < 4 || a[0].toString() != QStringLiteral("accessible-name")) return;
    QString name = a[3].value<QDBusVariant>().variant().toString();
    if (name.isEmpty()) name = propertyOf(m_bus, {m.service(), QDBusObjectPath(m.path())}, QStringLiteral("Name")).toString();
    printLine(QStringLiteral("name\t") + textOf(name));
  }

 private:
  QDBusConnection m_bus;
};

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  qDBusRegisterMetaType<Reference>();
  qDBusRegisterMetaType<References>();
  const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
  if (mode != QStringLiteral("tree") && mode != QStringLiteral("watch")) {
    std::fprintf(stderr, "usage: %s tree|watch\n", argv[0]);
    return 2;
  }
  QDBusInterface launcher(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
                          QDBusConnection::sessionBus());
  const QDBusReply<QString> address = launcher.call(QStringLiteral("GetAddress"));
  if (!address.isValid()) {
    std::fprintf(stderr, "atspi reader: no accessibility bus: %s\n", qPrintable(address.error().message()));
    return 1;
  }
  QDBusConnection bus = QDBusConnection::connectToBus(address.value(), QStringLiteral("a11y"));
  if (!bus.isConnected()) return 1;
  const Reference root{QStringLiteral("org.a11y.atspi.Registry"), QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};

  if (mode == QStringLiteral("tree")) {
    for (const Reference& application : callOn<References>(bus, root, QStringLiteral("GetChildren"))) {
      printTree(bus, application, 0);
    }
    return 0;
  }

  // Name changes, as a reader subscribes to them.
  NameWatcher watcher(bus);
  if (!bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("PropertyChange"),
                   &watcher, SLOT(changed(QDBusMessage)))) {
    return 1;
  }
  QDBusMessage registerCall = QDBusMessage::createMethodCall(
      QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
      QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
  registerCall << QStringLiteral("object:property-change:accessible-name") << QStringList() << QString();
  if (bus.call(registerCall, QDBus::Block, 5000).type() != QDBusMessage::ReplyMessage) return 1;
  printLine(QStringLiteral("ready"));
  QTimer::singleShot(60000, &app, &QCoreApplication::quit);
  return app.exec();
}

#include "atspi_reader.moc"
