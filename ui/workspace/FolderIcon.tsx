/** The outline folder of the toolbar's browse button and the project list, in the current text colour. */
export function FolderIcon({ size }: { size: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 16 16" aria-hidden="true" focusable="false">
      <path d="M1.5 3.5v9h13v-7h-6.5l-2-2h-4.5z" fill="none" stroke="currentColor" strokeWidth="1.5" />
    </svg>
  );
}
