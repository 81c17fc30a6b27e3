// The shell selector of the toolbar: the themed list of choices, drawn like the toolbar's fields.
import { ChoiceSelect, type Choice } from '../widgets/ChoiceSelect';

export type ShellChoice = Choice;

export function ShellSelect({ choices, value, onChoose }: { choices: ShellChoice[]; value: string; onChoose: (key: string) => void }) {
  return (
    <ChoiceSelect
      choices={choices}
      value={value}
      onChoose={onChoose}
      listLabel="Shell"
      title="Shell"
      className="toolbar-field shell-select"
      menuClassName="shell-menu"
      entryData={(key) => ({ 'data-shell-key': key })}
    />
  );
}
