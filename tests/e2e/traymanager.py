#!/usr/bin/python3
"""A minimal notification area for tests: owns the system tray selection of
the display, docks every icon that asks (at 0,0 of its own 64x64 window)
and prints "docked <window id>" for each. Runs until killed."""

from Xlib import X, display, protocol

REQUEST_DOCK = 0


def main():
    d = display.Display()
    screen = d.screen()
    root = screen.root
    tray = root.create_window(0, 0, 64, 64, 0, screen.root_depth, event_mask=X.SubstructureNotifyMask)
    tray.map()
    selection = d.intern_atom('_NET_SYSTEM_TRAY_S%d' % d.get_default_screen())
    opcode = d.intern_atom('_NET_SYSTEM_TRAY_OPCODE')
    xembed = d.intern_atom('_XEMBED')
    tray.set_selection_owner(selection, X.CurrentTime)
    # Icons made before the tray existed dock when it announces itself.
    announce = protocol.event.ClientMessage(window=root, client_type=d.intern_atom('MANAGER'),
                                            data=(32, [X.CurrentTime, selection, tray.id, 0, 0]))
    root.send_event(announce, event_mask=X.StructureNotifyMask)
    d.flush()
    print('tray', tray.id, flush=True)
    while True:
        event = d.next_event()
        if event.type != X.ClientMessage or event.client_type != opcode:
            continue
        data = event.data[1]
        if data[1] != REQUEST_DOCK:
            continue
        icon = d.create_resource_object('window', data[2])
        icon.reparent(tray, 0, 0)
        icon.configure(width=24, height=24)
        icon.map()
        # XEMBED_EMBEDDED_NOTIFY: the icon now lives in the tray.
        icon.send_event(protocol.event.ClientMessage(window=icon, client_type=xembed,
                                                     data=(32, [X.CurrentTime, 0, 0, tray.id, 0])))
        d.flush()
        print('docked', icon.id, flush=True)


if __name__ == '__main__':
    main()
