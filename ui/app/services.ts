// What the views take from the interface's composition (composition.ts), handed down through React context
// rather than imported: a view names what it uses, and a test page or a second window makes its own set.
// Only types come from the features here, so this module depends on none of them.
import { createContext, useContext } from 'react';
import type { SetTimer } from '../common/lifecycle';
import type { DesktopSettings } from '../preferences/model/desktopSettings';
import type { InstalledFonts } from '../preferences/model/installedFonts';
import type { PreferenceStore } from '../preferences/model/preferenceStore';
import type { SponsoredCardState } from '../sponsored/card';
import type { KeyValueStorage } from '../storage/model/interfaceStorage';
import type { AttentionBoard } from '../terminal/model/attention';
import type { FontSizeStore } from '../terminal/model/fontSize';
import type { SessionRegistry } from '../terminal/model/registry';
import type { ShellStore } from '../terminal/model/shellStore';
import type { XtermTerminal } from '../terminal/xtermTerminal';
import type { UpdateDialog } from '../updates/model/updateDialog';
import type { ThemeSelection } from '../widgets/model/themeSelection';
import type { FindBar } from '../window/model/findBar';
import type { Flag } from '../window/model/flag';
import type { LinkConfirmation } from '../widgets/model/linkConfirmation';
import type { CloseGuard } from '../workspace/model/closeGuard';
import type { WorkspaceController } from '../workspace/model/controller';
import type { TabMenus } from '../workspace/model/paneMenu';

/** What the interface's start gives, once. */
export interface Started {
  storage: KeyValueStorage;
  controller: WorkspaceController;
  themes: ThemeSelection;
}

export interface Services {
  /** The one real timer of the interface. */
  setTimer: SetTimer;
  fontSize: FontSizeStore;
  shells: ShellStore;
  preferences: PreferenceStore;
  installedFonts: InstalledFonts;
  /** What the desktop says: "Cursor blinks" shows its setting while the preference follows it. */
  desktopSettings: DesktopSettings;
  /** The preferences dialog's open state. */
  preferencesDialog: Flag;
  /** The question before terminals that run a program close. */
  closeGuard: CloseGuard;
  sessions: SessionRegistry<XtermTerminal>;
  /** Which terminals need the user. */
  attention: AttentionBoard;
  tabMenus: TabMenus;
  /** Opened only by the start-up check; it installs through the host and restarts the program. */
  updateDialog: UpdateDialog;
  /** The confirmation of a link activated in a terminal. */
  linkConfirmation: LinkConfirmation;
  /** The sponsored card's own confirmation: closed by its buttons or a click outside, never by Escape. */
  cardLinkConfirmation: LinkConfirmation;
  shortcutsDialog: Flag;
  findBar: FindBar;
  sponsoredCard: SponsoredCardState;
  /** The host's shell catalogue and, for an empty field, the home directory; once. */
  startShells: () => Promise<void>;
  /** The storage, the stored font size, the projects and the active layout, and the host's shells; once. */
  start: () => Promise<Started>;
  /** The start-up update check, once, only inside the host, after the first prompt is on screen. */
  checkForUpdateOnce: () => void;
}

export const ServicesContext = createContext<Services | null>(null);

export function useServices(): Services {
  const services = useContext(ServicesContext);
  if (services === null) throw new Error('a view is drawn outside the interface services');
  return services;
}
