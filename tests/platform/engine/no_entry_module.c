/* A loadable library without the engine entry points, to stand where an engine
 * library is expected. */
int bindlestow_not_an_engine(void);
int bindlestow_not_an_engine(void) { return 0; }
