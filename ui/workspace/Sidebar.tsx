// The project sidebar: the projects in their order, the active one marked; switch, create, rename in place,
// reorder by drag and drop, set a directory, delete with two clicks. Every change is a project operation;
// the sidebar keeps only its fields' and buttons' own state. The sponsored card's place is at its foot.
import './sidebar.css';
import { useEffect, useRef, useState, useSyncExternalStore, type DragEvent, type KeyboardEvent } from 'react';
import { useServices } from '../app/services';
import { SponsoredCard } from '../sponsored/SponsoredCard';
import { afterKeyRelease } from './afterKeyRelease';
import { FolderIcon } from './FolderIcon';
import type { WorkspaceController } from './model/controller';
import { DeleteArming, droppedProject, itemTexts, PROJECT_DRAG_TYPE } from './model/projectList';
import { tabIds } from './model/layoutDocument';
import type { ProjectOperations } from './model/projectOps';
import type { ProjectRecord } from './model/projectStore';

export function Sidebar({ controller }: { controller: WorkspaceController }) {
  const { projects, activeProjectId } = useSyncExternalStore(controller.subscribe, controller.getState);
  const ops = controller.projectOps;
  const { setTimer, attention } = useServices();
  useSyncExternalStore(attention.subscribe, attention.getRevision);
  const [creating, setCreating] = useState(false);
  const [newName, setNewName] = useState('');
  const [dragOver, setDragOver] = useState<string | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [armed, setArmed] = useState<string | null>(null);
  const arming = useRef<DeleteArming | null>(null);

  useEffect(() => {
    const current = new DeleteArming(setTimer, setArmed);
    arming.current = current;
    return () => {
      current.dispose();
    };
  }, [setTimer]);

  const endCreating = () => {
    setCreating(false);
    setNewName('');
  };
  const onNewNameKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      // Taken here: a key the page leaves unhandled goes back to GTK after the page has run, and by then
      // the folder picker that creating opens is the modal window, whose default button it would press.
      // For the same reason the picker waits for the key's release: a held key repeats into it.
      event.preventDefault();
      const name = newName.trim();
      endCreating();
      if (name !== '') {
        afterKeyRelease(window, event.key, () => {
          void ops.create(name);
        });
      }
    } else if (event.key === 'Escape') {
      endCreating();
    }
  };

  return (
    <div className="project-sidebar">
      <div className="project-sidebar-header">
        <span>Projects</span>
        <button
          type="button"
          className="project-add"
          title="New project"
          onClick={() => {
            setNewName('');
            setCreating(true);
          }}
        >
          +
        </button>
      </div>
      {creating && (
        <input
          className="project-new-field"
          type="text"
          placeholder="Project name"
          spellCheck={false}
          autoFocus
          value={newName}
          onChange={(event) => {
            setNewName(event.target.value);
          }}
          onKeyDown={onNewNameKey}
          onBlur={endCreating}
        />
      )}
      <div className="project-list">
        {projects.map((project) => (
          <ProjectItem
            key={project.id}
            project={project}
            ops={ops}
            active={project.id === activeProjectId}
            attention={attention.strongestOf(tabIds(project.layout))}
            deletable={projects.length > 1}
            armed={armed === project.id}
            dragOver={dragOver === project.id}
            renaming={renaming === project.id}
            onRename={(renamingNow) => {
              setRenaming(renamingNow ? project.id : null);
            }}
            onDragOver={(over) => {
              setDragOver((now) => (over ? project.id : now === project.id ? null : now));
            }}
            onDelete={() => {
              if (arming.current?.click(project.id) === true) void ops.delete(project.id);
            }}
          />
        ))}
      </div>
      <div className="sponsored-slot">
        <SponsoredCard />
      </div>
    </div>
  );
}

interface ItemProps {
  project: ProjectRecord;
  ops: ProjectOperations;
  active: boolean;
  /** The strongest mark of the project's terminals. */
  attention: string;
  deletable: boolean;
  armed: boolean;
  dragOver: boolean;
  renaming: boolean;
  onRename: (renaming: boolean) => void;
  onDragOver: (over: boolean) => void;
  onDelete: () => void;
}

function ProjectItem({ project, ops, active, attention: marked, deletable, armed, dragOver, renaming, onRename, onDragOver, onDelete }: ItemProps) {
  const texts = itemTexts(project);
  const classes = ['project-item', active && 'active', dragOver && 'drag-over'].filter(Boolean).join(' ');

  const onDragEnter = (event: DragEvent) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = 'move';
    onDragOver(true);
  };
  return (
    <div
      className={classes}
      title={texts.tooltip}
      draggable={!renaming}
      data-project-id={project.id}
      data-attention={marked === 'none' ? undefined : marked}
      onClick={() => {
        ops.switchTo(project.id);
      }}
      onDragStart={(event) => {
        event.dataTransfer.setData(PROJECT_DRAG_TYPE, project.id);
        event.dataTransfer.effectAllowed = 'move';
      }}
      onDragEnter={onDragEnter}
      onDragOver={onDragEnter}
      onDragLeave={(event) => {
        // Moving onto the item's own children is no leaving.
        if (!(event.relatedTarget instanceof Node && event.currentTarget.contains(event.relatedTarget))) onDragOver(false);
      }}
      onDragEnd={() => {
        onDragOver(false);
      }}
      onDrop={(event) => {
        event.preventDefault();
        onDragOver(false);
        const dragged = droppedProject((type) => event.dataTransfer.getData(type), project.id);
        if (dragged !== null) ops.reorder(dragged, project.id);
      }}
    >
      <div className="project-text">
        {renaming ? (
          <RenameField
            name={project.name}
            onDone={(name) => {
              onRename(false);
              if (name !== null) ops.rename(project.id, name);
            }}
          />
        ) : (
          <div
            className="project-name"
            title="Double-click to rename"
            onDoubleClick={(event) => {
              event.stopPropagation();
              onRename(true);
            }}
          >
            {project.name}
          </div>
        )}
        {/* Empty, it still takes its line: an item that gains one must not move the items below it
            between the clicks of a double-click. */}
        <div className="project-dir">{texts.directoryLine}</div>
      </div>
      <button
        type="button"
        className={texts.hasDirectory ? 'project-folder has-dir' : 'project-folder'}
        title={texts.folderTooltip}
        onClick={(event) => {
          event.stopPropagation();
          void ops.setDirectory(project.id);
        }}
      >
        <FolderIcon size={12} />
      </button>
      {deletable && (
        <button
          type="button"
          className={armed ? 'project-delete armed' : 'project-delete'}
          title={armed ? 'Click again to delete this project and its terminals' : 'Delete project'}
          onClick={(event) => {
            event.stopPropagation();
            onDelete();
          }}
        >
          {armed ? '✓?' : '×'}
        </button>
      )}
    </div>
  );
}

/** The name in place: Enter or leaving commits (a blank text keeps the name), Escape keeps the name. */
function RenameField({ name, onDone }: { name: string; onDone: (name: string | null) => void }) {
  const [text, setText] = useState(name);
  // Enter and Escape end it before the field goes, and going takes the focus: that blur is no second end.
  const ended = useRef(false);
  const end = (result: string | null) => {
    if (ended.current) return;
    ended.current = true;
    const trimmed = result?.trim() ?? '';
    onDone(trimmed === '' ? null : trimmed);
  };
  return (
    <input
      className="project-rename-field"
      type="text"
      spellCheck={false}
      autoFocus
      value={text}
      onChange={(event) => {
        setText(event.target.value);
      }}
      onClick={(event) => {
        event.stopPropagation();
      }}
      onDoubleClick={(event) => {
        event.stopPropagation();
      }}
      onKeyDown={(event) => {
        if (event.key === 'Enter') {
          event.preventDefault();
          end(text);
        }
        else if (event.key === 'Escape') end(null);
      }}
      onBlur={() => {
        end(text);
      }}
    />
  );
}
