import './window.css';
import './overlays.css';
import { useEffect, useRef, useState, useSyncExternalStore, type MouseEvent, type PointerEvent } from 'react';
import { useServices } from '../app/services';
import { hostWindow, inHost } from '../host/host';
import { UpdateDialogView } from '../updates/UpdateDialog';
import { isTabStripBackground } from '../workspace/DockLayout';
import { Sidebar } from '../workspace/Sidebar';
import { TabMenusView } from '../workspace/TabMenus';
import { Workspace } from '../workspace/Workspace';
import { FindBar } from './FindBar';
import { LinkDialog } from './LinkDialog';
import { DragSurfacePresses, SidebarResize } from './model/mainWindow';
import { Notice } from './Notice';
import { OverlaySlot } from '../widgets/OverlaySlot';
import { PreferencesDialog } from '../preferences/PreferencesDialog';
import { CloseDialog } from '../workspace/CloseDialog';
import { ShortcutsDialog } from './ShortcutsDialog';
import type { WindowLaunch, WindowStart } from './start';
import { THEME_LOGOS } from '../widgets/theme';
import { ThemePopover } from './ThemePopover';
import { TitleBar } from './TitleBar';

const ignore = (promise: Promise<unknown>): void => void promise.catch(() => undefined);

function isDragSurface(target: EventTarget): boolean {
  return target instanceof Element && (target.hasAttribute('data-drag-surface') || isTabStripBackground(target));
}

/** The whole window: title bar with toolbar, then the sidebar, its resizer and the layout area. */
export function App({ launch }: { launch: WindowLaunch }) {
  const services = useServices();
  const { cardLinkConfirmation, checkForUpdateOnce, linkConfirmation, preferencesDialog, shortcutsDialog, updateDialog } = services;
  const [start, setStart] = useState<WindowStart | null>(null);
  const [version, setVersion] = useState<string | null>(null);
  // Fixed for the run: the bridge is there from the first script on, or never.
  const [host] = useState(inHost);
  const presses = useRef(new DragSurfacePresses());
  const grab = useRef({ x: 0, y: 0 });

  useEffect(() => {
    let gone = false;
    void launch.start.then((started) => {
      if (!gone) setStart(started);
    });
    void launch.version.then((known) => {
      if (!gone) setVersion(known);
    });
    return () => {
      gone = true;
    };
  }, [launch]);

  // Once the window has drawn its content: the check never holds up the first drawing or the first shell.
  useEffect(() => {
    if (start !== null) checkForUpdateOnce();
  }, [start, checkForUpdateOnce]);

  const onMouseDown = (event: MouseEvent) => {
    if (!host || event.button !== 0) return;
    if (!isDragSurface(event.target)) {
      presses.current.reset();
      return;
    }
    // Keeps the keyboard where it was and selects no text.
    event.preventDefault();
    const action = presses.current.press({
      time: event.timeStamp,
      x: event.screenX,
      y: event.screenY,
      clickCount: event.detail,
    });
    if (action === 'toggleMaximize') ignore(hostWindow.toggleMaximize());
    grab.current = { x: event.clientX, y: event.clientY };
  };
  const onMouseMove = (event: MouseEvent) => {
    if ((event.buttons & 1) === 0) {
      presses.current.released();
      return;
    }
    // The point pressed, not the one the pointer has reached, stays under the pointer as the window moves.
    if (presses.current.moved({ x: event.screenX, y: event.screenY })) ignore(hostWindow.startDragging(1, grab.current));
  };
  const onMouseUp = () => {
    presses.current.released();
  };

  if (start === null) return null;
  return (
    <div className="app" onMouseDown={onMouseDown} onMouseMove={onMouseMove} onMouseUp={onMouseUp}>
      <ThemedTitleBar start={start} version={version} windowControls={host} />
      <MainRow start={start} />
      <Notice controller={start.controller} />
      <OverlaySlot name="cardLink">
        <LinkDialog confirmation={cardLinkConfirmation} label="Sponsored link" />
      </OverlaySlot>
      <OverlaySlot name="shortcutsDialog">
        <ShortcutsDialog open={shortcutsDialog} preferences={services.preferences} />
      </OverlaySlot>
      <OverlaySlot name="preferencesDialog">
        <PreferencesDialog
          open={preferencesDialog}
          shells={services.shells}
          preferences={services.preferences}
          fonts={services.installedFonts}
          desktop={services.desktopSettings}
          themes={start.themes}
        />
      </OverlaySlot>
      <OverlaySlot name="updateDialog">
        <UpdateDialogView dialog={updateDialog} />
      </OverlaySlot>
      <OverlaySlot name="linkConfirmation">
        <LinkDialog confirmation={linkConfirmation} label="Link" />
      </OverlaySlot>
      <OverlaySlot name="closeConfirmation">
        <CloseDialog guard={services.closeGuard} />
      </OverlaySlot>
      <OverlaySlot name="themePopover">
        <ThemePopover
          themes={start.themes}
          openPreferences={() => {
            start.themes.closePopover();
            preferencesDialog.set(true);
          }}
        />
      </OverlaySlot>
    </div>
  );
}

function ThemedTitleBar({ start, version, windowControls }: { start: WindowStart; version: string | null; windowControls: boolean }) {
  const { shortcutsDialog } = useServices();
  const { theme } = useSyncExternalStore(start.themes.subscribe, start.themes.getState);
  return (
    <TitleBar
      logo={THEME_LOGOS[theme.id]}
      version={version}
      controller={start.controller}
      windowControls={windowControls}
      onShortcuts={() => {
        shortcutsDialog.set(true);
      }}
      onThemes={(gear) => {
        start.themes.togglePopover(gear.getBoundingClientRect(), window.innerWidth);
      }}
    />
  );
}

function MainRow({ start }: { start: WindowStart }) {
  const { findBar, tabMenus } = useServices();
  const [width, setWidth] = useState(start.sidebarWidth);
  const [resizing, setResizing] = useState(false);
  const tracking = useRef<{ resize: SidebarResize; width: number } | null>(null);

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    event.currentTarget.setPointerCapture(event.pointerId);
    tracking.current = { resize: new SidebarResize(width, event.clientX), width };
    setResizing(true);
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const current = tracking.current;
    if (current === null) return;
    current.width = current.resize.widthAt(event.clientX);
    setWidth(current.width);
  };
  const onRelease = () => {
    const current = tracking.current;
    if (current === null) return;
    tracking.current = null;
    setResizing(false);
    start.storeSidebarWidth(current.width);
  };

  return (
    <div className="main-row">
      <aside className="sidebar" style={{ width }}>
        <Sidebar controller={start.controller} />
      </aside>
      <div
        className={resizing ? 'sidebar-resizer resizing' : 'sidebar-resizer'}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onRelease}
        onPointerCancel={onRelease}
        onLostPointerCapture={onRelease}
      />
      <main className="layout-area">
        <FindBar bar={findBar} controller={start.controller} />
        <Workspace controller={start.controller} menus={tabMenus} />
        <TabMenusView menus={tabMenus} controller={start.controller} />
      </main>
    </div>
  );
}
