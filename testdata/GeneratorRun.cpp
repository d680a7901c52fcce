// Temporary scaffolding, replaced by the generator run.
namespace qv {}
