// Every key of the interface storage, with the module that owns it. Every key begins with "varnokel.".

export const PROJECTS_KEY = 'varnokel.projects.v1';
export const ACTIVE_PROJECT_KEY = 'varnokel.activeProject';
export const LEGACY_LAYOUT_KEY = 'varnokel.layout';
export const LEGACY_WORKSPACES_KEY = 'varnokel.workspaces';
export const CORRUPT_STORE_BACKUP_PREFIX = 'varnokel.corruptStoreBackup.';
export const CORRUPT_LAYOUT_BACKUP_PREFIX = 'varnokel.corruptBackup.';
export const LAST_CWD_KEY = 'varnokel.lastCwd';
export const SIDEBAR_WIDTH_KEY = 'varnokel.sidebarWidth';
export const FONT_SIZE_KEY = 'varnokel.fontSize';
export const THEME_KEY = 'varnokel.theme';
export const UPDATE_FLOOR_KEY = 'varnokel.updateFloor';
export const ADS_CACHE_KEY = 'varnokel.adsCache';

export const STORAGE_KEYS: readonly { key: string; owner: string }[] = [
  { key: PROJECTS_KEY, owner: 'workspace/model/projectStore' },
  { key: ACTIVE_PROJECT_KEY, owner: 'workspace/model/projectStore' },
  { key: LEGACY_LAYOUT_KEY, owner: 'workspace/model/projectStore (read when migrating)' },
  { key: LEGACY_WORKSPACES_KEY, owner: 'workspace/model/projectStore (read when migrating)' },
  { key: `${CORRUPT_STORE_BACKUP_PREFIX}<ms>`, owner: 'workspace/model/projectStore' },
  {
    key: `${CORRUPT_LAYOUT_BACKUP_PREFIX}<projectId>.<ms>`,
    owner: 'workspace/model/projectStore, workspace/model/controller',
  },
  { key: LAST_CWD_KEY, owner: 'workspace/model/controller' },
  { key: SIDEBAR_WIDTH_KEY, owner: 'window (main window)' },
  { key: FONT_SIZE_KEY, owner: 'terminal (font size)' },
  { key: THEME_KEY, owner: 'window (themes)' },
  { key: UPDATE_FLOOR_KEY, owner: 'updates' },
  { key: ADS_CACHE_KEY, owner: 'sponsored' },
];
