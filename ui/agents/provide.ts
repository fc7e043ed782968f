// Hands the agent features to the shell when the front end loads.
import { provideShellServices } from '../app/services';
import { expectResume } from './conversationDetection';

provideShellServices({ conversations: { expectResume } });
