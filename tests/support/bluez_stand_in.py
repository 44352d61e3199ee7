#!/usr/bin/python3
"""A stand-in for the BlueZ D-Bus service, for tests of the Bluetooth backend.

Owns org.bluez on the bus in DBUS_SYSTEM_BUS_ADDRESS and exports what the LE backend of Qt reads:
the object manager at /, one adapter, LE devices and, while a device is connected, its GATT tree
(one service with the dongle's command characteristic and its 0x2902 descriptor). It follows
BlueZ's signal order: Connected, then the Connect reply, then the GATT objects, then
ServicesResolved; on a disconnect ServicesResolved=false, then Connected=false.

Tests steer it through com.voltaro.test.BluezControl at /com/voltaro/test. The dongle itself lives
in the test: every write is handed over as the Written signal, and the test answers with Notify.
"""

import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BLUEZ = "org.bluez"
OM = "org.freedesktop.DBus.ObjectManager"
PROPS = "org.freedesktop.DBus.Properties"
ADAPTER = "org.bluez.Adapter1"
DEVICE = "org.bluez.Device1"
SERVICE = "org.bluez.GattService1"
CHAR = "org.bluez.GattCharacteristic1"
DESC = "org.bluez.GattDescriptor1"
CONTROL = "com.voltaro.test.BluezControl"
ADAPTER_PATH = "/org/bluez/hci0"
ADAPTER_ADDRESS = "00:1A:7D:DA:71:13"

BASE_UUID = "0000%s-0000-1000-8000-00805f9b34fb"


class Failed(dbus.DBusException):
    _dbus_error_name = "org.bluez.Error.Failed"


class NotPermitted(dbus.DBusException):
    _dbus_error_name = "org.bluez.Error.NotPermitted"


class NotSupported(dbus.DBusException):
    _dbus_error_name = "org.bluez.Error.NotSupported"


class InProgress(dbus.DBusException):
    _dbus_error_name = "org.bluez.Error.InProgress"


class NotConnected(dbus.DBusException):
    _dbus_error_name = "org.bluez.Error.NotConnected"


def byte_array(data):
    return dbus.Array([dbus.Byte(b) for b in bytes(data)], signature="y")


class Exported(dbus.service.Object):
    """An object with properties on one or more interfaces."""

    def __init__(self, world, path):
        dbus.service.Object.__init__(self)
        self.world = world
        self.path = path
        self.props = {}
        self.exported = False

    def export(self):
        if self.exported:
            return
        self.add_to_connection(self.world.bus, self.path)
        self.exported = True
        self.world.manager.InterfacesAdded(dbus.ObjectPath(self.path), self.interfaces())

    def unexport(self):
        if not self.exported:
            return
        self.world.manager.InterfacesRemoved(dbus.ObjectPath(self.path), dbus.Array(self.props.keys(), signature="s"))
        self.remove_from_connection()
        self.exported = False

    def interfaces(self):
        return dbus.Dictionary({i: dbus.Dictionary(p, signature="sv") for i, p in self.props.items()}, signature="sa{sv}")

    def change(self, interface, name, value):
        self.props[interface][name] = value
        if self.exported:
            self.PropertiesChanged(interface, dbus.Dictionary({name: value}, signature="sv"), dbus.Array([], signature="s"))

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if name not in self.props.get(interface, {}):
            raise dbus.DBusException("No such property " + name, name="org.freedesktop.DBus.Error.InvalidArgs")
        return self.props[interface][name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary(self.props.get(interface, {}), signature="sv")

    @dbus.service.method(PROPS, in_signature="ssv")
    def Set(self, interface, name, value):
        if interface == ADAPTER and name == "Powered":
            self.world.set_powered(bool(value))
            return
        self.change(interface, name, value)

    @dbus.service.signal(PROPS, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass


class Manager(dbus.service.Object):
    def __init__(self, world):
        dbus.service.Object.__init__(self, world.bus, "/")
        self.world = world

    @dbus.service.method(OM, out_signature="a{oa{sa{sv}}}", async_callbacks=("reply", "error"))
    def GetManagedObjects(self, reply, error):
        if self.world.hold_lists:
            self.world.held_lists.append(reply)
        else:
            reply(self.objects())

    def objects(self):
        out = dbus.Dictionary({}, signature="oa{sa{sv}}")
        for obj in self.world.objects():
            if obj.exported:
                out[dbus.ObjectPath(obj.path)] = obj.interfaces()
        return out

    @dbus.service.signal(OM, signature="oa{sa{sv}}")
    def InterfacesAdded(self, path, interfaces):
        pass

    @dbus.service.signal(OM, signature="oas")
    def InterfacesRemoved(self, path, interfaces):
        pass


class Adapter(Exported):
    def __init__(self, world):
        Exported.__init__(self, world, ADAPTER_PATH)
        self.props[ADAPTER] = {
            "Address": dbus.String(ADAPTER_ADDRESS),
            "AddressType": dbus.String("public"),
            "Name": dbus.String("stand-in"),
            "Alias": dbus.String("stand-in"),
            "Class": dbus.UInt32(0),
            "Powered": dbus.Boolean(True),
            "Discoverable": dbus.Boolean(False),
            "Pairable": dbus.Boolean(False),
            "Discovering": dbus.Boolean(False),
            "UUIDs": dbus.Array([], signature="s"),
        }

    @dbus.service.method(ADAPTER, in_signature="a{sv}")
    def SetDiscoveryFilter(self, filter):
        self.world.calls.append("SetDiscoveryFilter")

    @dbus.service.method(ADAPTER)
    def StartDiscovery(self):
        if not self.props[ADAPTER]["Powered"]:
            raise NotPermitted("Not Powered")
        self.world.calls.append("StartDiscovery")
        self.change(ADAPTER, "Discovering", dbus.Boolean(True))

    @dbus.service.method(ADAPTER)
    def StopDiscovery(self):
        self.world.calls.append("StopDiscovery")
        self.change(ADAPTER, "Discovering", dbus.Boolean(False))

    @dbus.service.method(ADAPTER, in_signature="o")
    def RemoveDevice(self, path):
        pass


class Descriptor(Exported):
    def __init__(self, world, path, characteristic):
        Exported.__init__(self, world, path)
        self.props[DESC] = {
            "UUID": dbus.String(BASE_UUID % "2902"),
            "Characteristic": dbus.ObjectPath(characteristic.path),
            "Value": byte_array(b""),
        }

    @dbus.service.method(DESC, in_signature="a{sv}", out_signature="ay")
    def ReadValue(self, options):
        return byte_array(b"\x00\x00")

    @dbus.service.method(DESC, in_signature="aya{sv}")
    def WriteValue(self, value, options):
        raise NotPermitted("Write not permitted")


class Characteristic(Exported):
    def __init__(self, world, path, device, service):
        Exported.__init__(self, world, path)
        self.device = device
        self.props[CHAR] = {
            "UUID": dbus.String(BASE_UUID % "ffe1"),
            "Service": dbus.ObjectPath(service.path),
            "Value": byte_array(b""),
            "Notifying": dbus.Boolean(False),
            "Flags": dbus.Array(device.flags, signature="s"),
        }

    @dbus.service.method(CHAR, in_signature="a{sv}", out_signature="ay")
    def ReadValue(self, options):
        value = self.props[CHAR]["Value"]
        # BlueZ updates the cached value (a PropertiesChanged) before it answers the read.
        self.change(CHAR, "Value", value)
        return value

    @dbus.service.method(CHAR, in_signature="aya{sv}")
    def WriteValue(self, value, options):
        d = self.device
        if d.refuse_write:
            raise NotPermitted("Write not permitted")
        if not d.props[DEVICE]["Connected"]:
            raise NotConnected("Not connected")
        kind = str(options.get("type", "")) if "type" in options else ""
        d.world.Written(d.address, byte_array(value), kind)

    @dbus.service.method(CHAR)
    def StartNotify(self):
        d = self.device
        if d.refuse_notify or d.disconnecting:
            raise NotPermitted("Notify not permitted")
        if d.notify_unsupported:
            raise NotSupported("Operation is not supported")
        d.world.calls.append("StartNotify " + d.address)
        self.change(CHAR, "Notifying", dbus.Boolean(True))

    @dbus.service.method(CHAR)
    def StopNotify(self):
        self.change(CHAR, "Notifying", dbus.Boolean(False))

    def notify(self, value):
        if self.props[CHAR]["Notifying"]:
            self.change(CHAR, "Value", byte_array(value))


class GattService(Exported):
    def __init__(self, world, path, device, short):
        Exported.__init__(self, world, path)
        self.props[SERVICE] = {
            "UUID": dbus.String(BASE_UUID % short),
            "Primary": dbus.Boolean(True),
            "Device": dbus.ObjectPath(device.path),
            "Includes": dbus.Array([], signature="o"),
        }


class Device(Exported):
    def __init__(self, world, address, name, short):
        Exported.__init__(self, world, ADAPTER_PATH + "/dev_" + address.replace(":", "_"))
        self.address = address
        self.short = short
        self.flags = ["read", "write-without-response", "write", "notify"]
        props = {
            "Address": dbus.String(address),
            "AddressType": dbus.String("public"),
            # BlueZ shows the address as the alias of a device without a name.
            "Alias": dbus.String(name if name else address.replace(":", "-")),
            "Paired": dbus.Boolean(False),
            "Trusted": dbus.Boolean(False),
            "Blocked": dbus.Boolean(False),
            "LegacyPairing": dbus.Boolean(False),
            "Connected": dbus.Boolean(False),
            "ServicesResolved": dbus.Boolean(False),
            "UUIDs": dbus.Array([BASE_UUID % short], signature="s"),
            "Adapter": dbus.ObjectPath(ADAPTER_PATH),
        }
        if name:
            props["Name"] = dbus.String(name)
        self.props[DEVICE] = props
        self.gatt = []
        self.characteristic = None
        self.connect_mode = "ok"  # ok, fail, hang
        self.pending = None  # (reply, error) of a Connect that hangs
        self.refuse_write = False
        self.refuse_notify = False
        self.notify_unsupported = False
        self.disconnecting = False
        self.disconnect_delay = 0
        self.connects = 0

    def set_rssi(self, rssi):
        self.change(DEVICE, "RSSI", dbus.Int16(rssi))

    def build_gatt(self):
        service = GattService(self.world, self.path + "/service000a", self, self.short)
        characteristic = Characteristic(self.world, service.path + "/char000b", self, service)
        descriptor = Descriptor(self.world, characteristic.path + "/desc000d", characteristic)
        self.gatt = [service, characteristic, descriptor]
        self.characteristic = characteristic
        for obj in self.gatt:
            obj.export()
        self.change(DEVICE, "ServicesResolved", dbus.Boolean(True))

    def link_up(self):
        self.connects += 1
        self.change(DEVICE, "Connected", dbus.Boolean(True))
        self.world.Linked(self.address, True)

    def link_down(self):
        self.disconnecting = False
        if not self.props[DEVICE]["Connected"]:
            return
        self.change(DEVICE, "ServicesResolved", dbus.Boolean(False))
        for obj in reversed(self.gatt):
            obj.unexport()
        self.gatt = []
        self.characteristic = None
        self.change(DEVICE, "Connected", dbus.Boolean(False))
        self.world.Linked(self.address, False)

    @dbus.service.method(DEVICE, async_callbacks=("reply", "error"))
    def Connect(self, reply, error):
        if not self.world.powered():
            error(Failed("Not powered"))
            return
        if self.props[DEVICE]["Connected"]:
            reply()  # BlueZ answers at once while an old link is still closing
            return
        if self.pending:
            error(InProgress("In Progress"))
            return
        if self.connect_mode == "fail":
            error(Failed("le-connection-abort-by-local"))
            return
        if self.connect_mode == "hang":
            self.world.calls.append("Connect hangs")
            self.pending = (reply, error)
            return
        self.link_up()
        reply()
        GLib.idle_add(lambda: self.build_gatt() and False)

    @dbus.service.method(DEVICE, async_callbacks=("reply", "error"))
    def Disconnect(self, reply, error):
        if self.pending:
            _, failed = self.pending
            self.pending = None
            self.world.calls.append("Connect cancelled")
            failed(Failed("Operation was cancelled"))
        if self.disconnect_delay > 0 and self.props[DEVICE]["Connected"]:
            # BlueZ keeps the link up for a while after a disconnect was asked for.
            self.disconnecting = True
            reply()
            GLib.timeout_add(int(self.disconnect_delay * 1000), lambda: self.link_down() and False)
            return
        self.link_down()
        reply()


class World(dbus.service.Object):
    """The control interface and the objects it owns."""

    def __init__(self, bus):
        self.bus = bus
        self.calls = []
        self.devices = {}
        self.hold_lists = False  # GetManagedObjects answers only once released
        self.held_lists = []
        self.manager = Manager(self)
        self.adapter = Adapter(self)
        self.adapter.export()
        dbus.service.Object.__init__(self, bus, "/com/voltaro/test")

    def objects(self):
        yield self.adapter
        for d in self.devices.values():
            yield d
            yield from d.gatt

    def powered(self):
        return self.adapter.exported and bool(self.adapter.props[ADAPTER]["Powered"])

    def set_powered(self, on):
        if not on:
            for d in self.devices.values():
                d.link_down()
            self.adapter.change(ADAPTER, "Discovering", dbus.Boolean(False))
        self.adapter.change(ADAPTER, "Powered", dbus.Boolean(on))

    def device(self, address):
        if address not in self.devices:
            raise Failed("No device " + address)
        return self.devices[address]

    @dbus.service.method(CONTROL, in_signature="sss")
    def AddDevice(self, address, name, short):
        self.devices[address] = Device(self, address, name, short)

    @dbus.service.method(CONTROL, in_signature="sn")
    def Advertise(self, address, rssi):
        d = self.device(address)
        if not d.exported:
            d.props[DEVICE]["RSSI"] = dbus.Int16(rssi)
            d.export()
        else:
            d.set_rssi(rssi)

    @dbus.service.method(CONTROL, in_signature="s")
    def ConnectNow(self, address):
        d = self.device(address)
        d.export()
        d.link_up()
        d.build_gatt()

    @dbus.service.method(CONTROL, in_signature="s")
    def DropLink(self, address):
        self.device(address).link_down()

    @dbus.service.method(CONTROL, in_signature="ss")
    def SetConnectMode(self, address, mode):
        self.device(address).connect_mode = mode

    @dbus.service.method(CONTROL, in_signature="sd")
    def SetDisconnectDelay(self, address, seconds):
        self.device(address).disconnect_delay = seconds

    @dbus.service.method(CONTROL, in_signature="sas")
    def SetFlags(self, address, flags):
        self.device(address).flags = [str(f) for f in flags]

    @dbus.service.method(CONTROL, in_signature="ssb")
    def SetRefusal(self, address, what, on):
        d = self.device(address)
        setattr(d, {"write": "refuse_write", "notify": "refuse_notify", "notify-unsupported": "notify_unsupported"}[what], bool(on))

    @dbus.service.method(CONTROL, in_signature="say")
    def Notify(self, address, value):
        d = self.device(address)
        if d.characteristic:
            d.characteristic.notify(value)

    @dbus.service.method(CONTROL, in_signature="s", out_signature="i")
    def ConnectCount(self, address):
        return self.device(address).connects

    @dbus.service.method(CONTROL, in_signature="s", out_signature="b")
    def IsConnected(self, address):
        return bool(self.device(address).props[DEVICE]["Connected"])

    @dbus.service.method(CONTROL, in_signature="b")
    def HoldLists(self, on):
        self.hold_lists = bool(on)
        if not on:
            held, self.held_lists = self.held_lists, []
            for reply in held:
                reply(self.manager.objects())

    @dbus.service.method(CONTROL, in_signature="b")
    def SetPowered(self, on):
        self.set_powered(on)

    @dbus.service.method(CONTROL)
    def RemoveAdapter(self):
        for d in self.devices.values():
            d.link_down()
            d.unexport()
        self.adapter.unexport()

    @dbus.service.method(CONTROL)
    def AddAdapter(self):
        self.adapter.props[ADAPTER]["Discovering"] = dbus.Boolean(False)
        self.adapter.export()

    @dbus.service.method(CONTROL, out_signature="as")
    def Calls(self):
        return dbus.Array(self.calls, signature="s")

    @dbus.service.signal(CONTROL, signature="says")
    def Written(self, address, value, kind):
        pass

    @dbus.service.signal(CONTROL, signature="sb")
    def Linked(self, address, up):
        pass


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    World(bus)
    # Owned last: a test that sees the name can use everything.
    name = dbus.service.BusName(BLUEZ, bus)
    loop = GLib.MainLoop()
    bus.call_on_disconnection(lambda _conn: loop.quit())
    loop.run()
    del name
    return 0


if __name__ == "__main__":
    sys.exit(main())
