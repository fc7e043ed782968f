// The launch screen bound to the active workspace.
import { memo } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { useAppStore } from './appStore';
import { LaunchScreenView } from './launch/LaunchScreen';
import { logoWhite } from './logo';

export const LaunchScreen = memo(function LaunchScreen() {
  const { workspaceId, cells, workingDirectory, setWorkingDirectory, setCellsFromInventory, launch } = useAppStore(
    useShallow((s) => ({
      workspaceId: s.activeWorkspaceId,
      cells: s.cells,
      workingDirectory: s.workingDirectory,
      setWorkingDirectory: s.setWorkingDirectory,
      setCellsFromInventory: s.setCellsFromInventory,
      launch: s.launch,
    })),
  );
  return (
    <LaunchScreenView
      workspaceId={workspaceId}
      cells={cells}
      workingDirectory={workingDirectory}
      setWorkingDirectory={setWorkingDirectory}
      setCellsFromInventory={setCellsFromInventory}
      launch={() => launch()}
      logoSrc={logoWhite}
    />
  );
});

export default LaunchScreen;
