"""Reading a program's widgets over AT-SPI, the accessibility bus that screen readers use."""

from desktop import Skip

try:
    import dbus  # python3-dbus
    ERRORS = (dbus.exceptions.DBusException,)
except ImportError:
    dbus = None
    ERRORS = ()

ACCESSIBLE = "org.a11y.atspi.Accessible"
COMPONENT = "org.a11y.atspi.Component"
TEXT = "org.a11y.atspi.Text"
PROPERTIES = "org.freedesktop.DBus.Properties"
REGISTRY_ROOT = ("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")
CALL_TIMEOUT = 10  # seconds for one call

SCREEN = 0  # AT-SPI's coordinate type for screen positions


class Node:
    """One accessible object: a window, a widget or a list entry."""

    def __init__(self, bus, name, path):
        self.bus = bus
        self.address = (str(name), str(path))

    def _call(self, interface, method, *args):
        proxy = self.bus.get_object(*self.address, introspect=False)
        return getattr(proxy, method)(*args, dbus_interface=interface, timeout=CALL_TIMEOUT)

    @property
    def name(self):
        return str(self._call(PROPERTIES, "Get", ACCESSIBLE, "Name"))

    @property
    def role(self):
        return str(self._call(ACCESSIBLE, "GetRoleName"))

    @property
    def children(self):
        return [Node(self.bus, name, path) for name, path in self._call(ACCESSIBLE, "GetChildren")]

    def extents(self):
        """(x, y, width, height) on the screen."""
        return tuple(int(v) for v in self._call(COMPONENT, "GetExtents", dbus.UInt32(SCREEN)))

    def centre(self):
        x, y, width, height = self.extents()
        return (x + width // 2, y + height // 2)

    @property
    def text(self):
        return str(self._call(TEXT, "GetText", 0, -1))

    def __repr__(self):
        return f"Node({self.role!r}, {self.name!r})"


def connect(session_bus_address):
    """The accessibility bus, found through the session bus (which starts it on demand)."""
    if dbus is None:
        raise Skip("the Python module dbus (python3-dbus) is missing")
    session = dbus.bus.BusConnection(session_bus_address)
    try:
        launcher = session.get_object("org.a11y.Bus", "/org/a11y/bus", introspect=False)
        address = launcher.GetAddress(dbus_interface="org.a11y.Bus", timeout=CALL_TIMEOUT)
    except dbus.exceptions.DBusException as error:
        if error.get_dbus_name() == "org.freedesktop.DBus.Error.ServiceUnknown":
            raise Skip("no accessibility bus (at-spi2-core is not installed)")
        raise
    return dbus.bus.BusConnection(str(address))


def applications(bus):
    return Node(bus, *REGISTRY_ROOT).children


def find_application(bus, name):
    for application in applications(bus):
        if application.name == name:
            return application
    return None


def top_level(application, caption):
    for window in application.children:
        if window.name == caption:
            return window
    return None


def descendants(node, depth=4):
    """Every object below node, breadth first, down to depth levels."""
    level = [node]
    for _ in range(depth):
        level = [child for parent in level for child in parent.children]
        yield from level
