// The studio view: the setup screen while the studio has no working directory, else the canvas.
import { useAppStore } from '../app/appStore';
import { StudioSetupScreen } from './StudioSetupScreen';

export default function CanvasScreen() {
  const dir = useAppStore((s) => s.studioWorkingDirectory);
  const workspaceId = useAppStore((s) => s.activeWorkspaceId);
  const setStudioWorkingDirectory = useAppStore((s) => s.setStudioWorkingDirectory);
  const renameWorkspace = useAppStore((s) => s.renameWorkspace);
  if (!dir) {
    return <StudioSetupScreen key={workspaceId} setStudioWorkingDirectory={setStudioWorkingDirectory} renameWorkspace={renameWorkspace} workspaceId={workspaceId} />;
  }
  return <div data-studio-canvas style={{ width: '100%', height: '100%', background: 'var(--bg-base)' }} />;
}
