// Hands the codec path that the test names in Node's environment on to the
// program's getenv.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  if (process.env.ORVANE_TRANSFORM_PATH !== undefined)
    ENV['ORVANE_TRANSFORM_PATH'] = process.env.ORVANE_TRANSFORM_PATH;
});
