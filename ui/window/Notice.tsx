// The one notice (a reset layout, a failed save): it stays until its "×" is clicked.
import { useSyncExternalStore } from 'react';
import type { WorkspaceController } from '../workspace/model/controller';

export function Notice({ controller }: { controller: WorkspaceController }) {
  const { notice } = useSyncExternalStore(controller.subscribe, controller.getState);
  if (notice === null) return null;
  return (
    <div className="notice" role="status">
      <span className="notice-text">{notice}</span>
      <button
        type="button"
        className="notice-close"
        aria-label="Close notice"
        onClick={() => {
          controller.dismissNotice();
        }}
      >
        ×
      </button>
    </div>
  );
}
