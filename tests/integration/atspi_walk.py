#!/usr/bin/python3
"""Walks the accessibility tree of one running program through AT-SPI.

    atspi_walk.py PID controls   every control a user can operate has a name;
                                 prints one line per unnamed control, exits 1 if any
    atspi_walk.py PID document   prints the roles the editor's document shows
                                 ("heading: TEXT", "list", "list item: TEXT")
    atspi_walk.py PID cards      prints every push button on screen ("push button: NAME")
"""
import re
import sys

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402

# Controls a screen reader announces by their name alone.
NAMED_ROLES = {
    Atspi.Role.PUSH_BUTTON, Atspi.Role.TOGGLE_BUTTON, Atspi.Role.CHECK_BOX, Atspi.Role.RADIO_BUTTON,
    Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM, Atspi.Role.RADIO_MENU_ITEM, Atspi.Role.LIST_ITEM,
    Atspi.Role.SLIDER, Atspi.Role.COMBO_BOX, Atspi.Role.PAGE_TAB,
}
MAX_NODES = 20000
# What the toolkit says for a widget nobody named: its type ("GtkButton").
TYPE_NAME = re.compile(r'^(gtkmm__)?(Gtk|Adw)[A-Z][A-Za-z]*$')


def children(node):
    try:
        count = node.get_child_count()
    except Exception:
        return []
    out = []
    for i in range(min(count, 2000)):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        if child is not None:
            out.append(child)
    return out


def walk(root):
    """Every node under root, with the path of role names that leads to it and
    whether it is on screen (it and every node above it visible)."""
    stack = [(root, '', True)]
    seen = 0
    while stack and seen < MAX_NODES:
        node, path, shown = stack.pop()
        seen += 1
        try:
            role_name = node.get_role_name()
        except Exception:
            continue
        here = path + '/' + role_name
        shown = shown and (node is root or visible(node))
        yield node, here, shown
        for child in reversed(children(node)):
            stack.append((child, here, shown))


def text_of(node):
    try:
        name = node.get_name() or ''
    except Exception:
        name = ''
    if name:
        return name
    try:
        text = node.get_text_iface()
        if text is not None:
            return Atspi.Text.get_text(text, 0, Atspi.Text.get_character_count(text)).strip()
    except Exception:
        pass
    return ''


def visible(node):
    # The toolkit marks what it shows as visible (it does not set "showing"),
    # but also the pages of a stack that are not shown: those have no extent.
    try:
        if not node.get_state_set().contains(Atspi.StateType.VISIBLE):
            return False
        component = node.get_component_iface()
        if component is None:
            return True
        box = Atspi.Component.get_extents(component, Atspi.CoordType.WINDOW)
        return box.width > 0 and box.height > 0
    except Exception:
        return False


def application(pid):
    desktop = Atspi.get_desktop(0)
    for app in children(desktop):
        try:
            if app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def main():
    pid, what = int(sys.argv[1]), sys.argv[2]
    app = application(pid)
    if app is None:
        print('no accessible application with pid %d' % pid)
        return 2
    if what == 'controls':
        bad = 0
        for node, path, shown in walk(app):
            try:
                role = node.get_role()
                name = node.get_name() or ''
            except Exception:
                continue
            # What is hidden (a closed pop-up's rows, a switcher for one page)
            # is met by nobody; what is on screen must be named.
            if role in NAMED_ROLES and (not name.strip() or TYPE_NAME.match(name)) and shown:
                bad += 1
                print('unnamed %s (%r) at %s' % (node.get_role_name(), name, path))
        return 1 if bad else 0
    if what == 'document':
        for node, path, shown in walk(app):
            try:
                role = node.get_role()
            except Exception:
                continue
            if role == Atspi.Role.HEADING:
                print('heading: ' + text_of(node))
            elif role == Atspi.Role.LIST and '/document web' in path:
                print('list')
            elif role == Atspi.Role.LIST_ITEM and '/document web' in path:
                print('list item: ' + text_of(node))
            elif role == Atspi.Role.DOCUMENT_WEB:
                print('document web')
        return 0
    if what == 'cards':
        for node, path, shown in walk(app):
            try:
                if node.get_role() == Atspi.Role.PUSH_BUTTON and shown:
                    print('push button: ' + (node.get_name() or ''))
            except Exception:
                continue
        return 0
    print('unknown check ' + what)
    return 2


if __name__ == '__main__':
    sys.exit(main())
